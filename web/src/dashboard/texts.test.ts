import { describe, expect, it } from "vitest";
import { en, hu, ro } from "../i18n/locales";

describe("dashboard texts", () => {
  it("have the same keys in every language, none empty", () => {
    const keys = Object.keys(en.dashboard).sort();
    expect(Object.keys(hu.dashboard).sort()).toEqual(keys);
    expect(Object.keys(ro.dashboard).sort()).toEqual(keys);
    for (const table of [en, hu, ro]) for (const k of keys) expect(table.dashboard[k]).not.toBe("");
  });

  it("keep the placeholders of the English texts", () => {
    const placeholders = (s: string) => (s.match(/\{\{\w+\}\}/g) ?? []).sort();
    for (const k of Object.keys(en.dashboard)) {
      expect(placeholders(hu.dashboard[k]), `hu ${k}`).toEqual(placeholders(en.dashboard[k]));
      expect(placeholders(ro.dashboard[k]), `ro ${k}`).toEqual(placeholders(en.dashboard[k]));
    }
  });

  it.each([
    ["rangeDays", "{{days}} days"],
    ["capacityOf", "of {{total}} (configured)"],
    ["overCapacity", "Over the configured capacity ({{percent}}%)"],
    ["rangeSaveFailed", "The range choice could not be saved — it will reset next time."],
    ["noSeriesData", "No data for this period."],
    ["lastAccessed", "Last seen"],
  ])("en %s", (key, text) => {
    expect(en.dashboard[key]).toBe(text);
  });
});
