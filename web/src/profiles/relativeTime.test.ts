import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { currentLanguage, relativeTime } from "./relativeTime";

const now = Date.parse("2026-03-10T12:00:00+00:00");
const ago = (ms: number) => new Date(now - ms).toISOString().replace("Z", "+00:00");

describe("relativeTime", () => {
  it.each([
    ["45 seconds", ago(45_000), "en", "45 seconds ago"],
    ["2 hours", ago(2 * 3_600_000), "en", "2 hours ago"],
    ["40 days: a month in words, not a count of days", ago(40 * 86_400_000), "en", "last month"],
    ["the same instant", ago(0), "en", "now"],
    ["one day", ago(86_400_000), "en", "yesterday"],
    ["2 hours in Hungarian", ago(2 * 3_600_000), "hu", "2 órával ezelőtt"],
    ["400 days", ago(400 * 86_400_000), "en", "last year"],
    ["ahead of now", new Date(now + 3 * 60_000).toISOString(), "en", "in 3 minutes"],
  ])("%s", (_name, iso, lang, text) => {
    expect(relativeTime(iso, lang, now)).toBe(text);
  });

  it.each(["", "yesterday", "2026-13-45T99:00:00+00:00"])("%j is not a date", (text) => {
    expect(relativeTime(text, "en", now)).toBeNull();
  });
});

describe("currentLanguage", () => {
  afterEach(async () => {
    await i18n.changeLanguage("en");
  });

  it("follows the interface language", async () => {
    await i18n.changeLanguage("ro");
    expect(currentLanguage()).toBe("ro");
  });
});
