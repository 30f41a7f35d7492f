import { describe, expect, it } from "vitest";
import { LANGUAGE_STORAGE_KEY } from "./languages";
import { createI18n } from "./setup";
import { choiceStore } from "./storage";

/** A Storage double holding at most the one key. */
function fakeStorage(initial: string | null, opts: { throws?: boolean } = {}) {
  const data = new Map<string, string>();
  if (initial !== null) data.set(LANGUAGE_STORAGE_KEY, initial);
  const storage = {
    getItem(k: string) {
      if (opts.throws) throw new DOMException("denied", "SecurityError");
      return data.get(k) ?? null;
    },
    setItem(k: string, v: string) {
      if (opts.throws) throw new DOMException("denied", "SecurityError");
      data.set(k, v);
    },
  } as unknown as Storage;
  return { storage, data };
}

describe("language at start", () => {
  it.each([
    ["nothing stored", null, "en", "en"],
    ["exact code", "hu", "hu", "hu"],
    ["code with a country part", "hu-HU", "hu", "hu"],
    ["another language", "de", "en", "en"],
    ["another language with a region", "de-AT", "en", "en"],
    ["romanian", "ro", "ro", "ro"],
  ])("%s: %s", (_label, stored, language, written) => {
    const { storage, data } = fakeStorage(stored);
    document.documentElement.lang = "xx";
    const i18n = createI18n(choiceStore(() => storage), document);
    expect(i18n.resolvedLanguage).toBe(language);
    expect(data.get(LANGUAGE_STORAGE_KEY)).toBe(written);
    expect(document.documentElement.lang).toBe(language);
  });

  it("never consults the browser language", () => {
    const { storage } = fakeStorage(null);
    const original = Object.getOwnPropertyDescriptor(Navigator.prototype, "language");
    Object.defineProperty(navigator, "language", { value: "hu-HU", configurable: true });
    try {
      expect(createI18n(choiceStore(() => storage), null).resolvedLanguage).toBe("en");
    } finally {
      delete (navigator as unknown as Record<string, unknown>).language;
      if (original) Object.defineProperty(Navigator.prototype, "language", original);
    }
  });

  it("uses English and leaves storage alone when it throws", async () => {
    const { storage, data } = fakeStorage("hu", { throws: true });
    const i18n = createI18n(choiceStore(() => storage), document);
    expect(i18n.resolvedLanguage).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    await i18n.changeLanguage("ro");
    expect(i18n.resolvedLanguage).toBe("ro");
    expect(data.get(LANGUAGE_STORAGE_KEY)).toBe("hu");
  });

  it("uses English when even reaching the storage throws", () => {
    const i18n = createI18n(
      choiceStore(() => {
        throw new DOMException("denied", "SecurityError");
      }),
      null,
    );
    expect(i18n.resolvedLanguage).toBe("en");
  });
});

describe("changing the language", () => {
  it("persists the code, follows with lang and survives a restart", async () => {
    const { storage, data } = fakeStorage(null);
    const i18n = createI18n(choiceStore(() => storage), document);
    await i18n.changeLanguage("ro");
    expect(data.get(LANGUAGE_STORAGE_KEY)).toBe("ro");
    expect(document.documentElement.lang).toBe("ro");
    expect(i18n.t("shell.users")).toBe("Utilizatori");
    const restarted = createI18n(choiceStore(() => storage), document);
    expect(restarted.resolvedLanguage).toBe("ro");
  });
});

describe("lookup", () => {
  const i18n = createI18n(choiceStore(() => null), null);

  it("inserts values unescaped", () => {
    expect(i18n.t("feedback.userDeleted", { name: "<b>Ann & Bob</b>" })).toBe("<b>Ann & Bob</b> deleted.");
  });

  it("shows the key itself when no table has it, and exists() says so", async () => {
    await i18n.changeLanguage("hu");
    expect(i18n.t("shareMap.unknownPhase")).toBe("shareMap.unknownPhase");
    expect(i18n.exists("shareMap.unknownPhase")).toBe(false);
    expect(i18n.exists("errors.network")).toBe(true);
  });
});
