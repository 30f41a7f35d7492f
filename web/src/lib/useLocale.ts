import { useTranslation } from "react-i18next";

/** The interface language as a locale tag for the formatters; "en" until one is resolved. */
export function useLocale(): string {
  const { i18n } = useTranslation();
  return i18n?.resolvedLanguage ?? "en";
}
