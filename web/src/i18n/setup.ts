import i18next, { type i18n as I18n, type LanguageDetectorModule } from "i18next";
import { en, hu, ro } from "./locales";
import { DEFAULT_LANGUAGE, LANGUAGES, resolveLanguage } from "./languages";
import type { ChoiceStore } from "./storage";

export const resources = {
  en: { translation: en },
  hu: { translation: hu },
  ro: { translation: ro },
};

function storedChoiceDetector(store: ChoiceStore): LanguageDetectorModule {
  return {
    type: "languageDetector",
    detect: () => resolveLanguage(store.read()),
    cacheUserLanguage: (lng: string) => store.write(lng),
  };
}

/**
 * Creates and initialises a translation instance: the three inline tables,
 * English as fallback, no escaping (React escapes when it renders), and a
 * detector that only knows the stored choice. Initialisation is synchronous
 * because the tables are inline, so the language is resolved (and written
 * back) before this returns.
 */
export function createI18n(store: ChoiceStore, doc: Document | null = globalThis.document ?? null): I18n {
  const instance = i18next.createInstance();
  instance.use(storedChoiceDetector(store));
  void instance.init({
    resources,
    supportedLngs: LANGUAGES.map((l) => l.code),
    fallbackLng: DEFAULT_LANGUAGE,
    nsSeparator: false,
    keySeparator: ".",
    interpolation: { escapeValue: false },
    returnNull: false,
    returnEmptyString: false,
    initAsync: false,
    react: { useSuspense: false },
  });
  if (doc) {
    instance.on("languageChanged", (lng: string) => {
      doc.documentElement.lang = lng;
    });
    doc.documentElement.lang = instance.resolvedLanguage ?? DEFAULT_LANGUAGE;
  }
  return instance;
}
