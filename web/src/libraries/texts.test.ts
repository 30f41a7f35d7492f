import { describe, expect, it } from "vitest";
import { en, hu, ro } from "../i18n/locales";
import { createI18n } from "../i18n/setup";

const memory = () => {
  let stored: string | null = null;
  return { read: () => stored, write: (v: string) => void (stored = v) };
};

describe("library area texts", () => {
  it.each(["libraries", "contents", "historyLimit", "systemLibrary"])("%s has the same keys in every language", (group) => {
    const keys = Object.keys(en[group]).sort();
    expect(keys.length).toBeGreaterThan(0);
    expect(Object.keys(hu[group]).sort()).toEqual(keys);
    expect(Object.keys(ro[group]).sort()).toEqual(keys);
  });

  it.each([
    ["en", "libraries.fileCountLabel", 1, "1 file"],
    ["ro", "libraries.fileCountLabel", 20, "20 de fișiere"],
    ["ro", "contents.total", 3, "3 elemente"],
    ["hu", "historyLimit.currentDays", 30, "30 nap"],
    ["en", "historyLimit.currentDays", 1, "1 day"],
  ])("%s %s with %i", async (lng, key, count, want) => {
    const i18n = createI18n(memory(), null);
    await i18n.changeLanguage(lng);
    expect(i18n.t(key, { count })).toBe(want);
  });

  it("the system library's explanation quotes the library name every user sees", () => {
    expect(en.systemLibrary.explanation).toBe(
      'Every new user receives the contents of this library in their own "My Library".',
    );
  });
});
