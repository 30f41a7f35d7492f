import { useTranslation } from "react-i18next";

/** The interface language as a locale tag for the formatters; "en" until one is resolved. */
export function useLocale(): string {
  // No suspense: before initialisation this must answer "en", not wait.
  const { i18n } = useTranslation(undefined, { useSuspense: false });
  return i18n?.resolvedLanguage ?? "en";
}
