export const LANGUAGES = [
  { code: "en", label: "English" },
  { code: "hu", label: "Magyar" },
  { code: "ro", label: "Română" },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]["code"];

export const DEFAULT_LANGUAGE: LanguageCode = "en";

export const LANGUAGE_STORAGE_KEY = "palvoria-admin.language";

export function isLanguageCode(value: unknown): value is LanguageCode {
  return LANGUAGES.some((l) => l.code === value);
}

/**
 * The language to start with, from the stored choice alone: an exact code,
 * else the part before the first "-" when that is a code, else English.
 * The browser's and the system's language are deliberately never consulted.
 */
export function resolveLanguage(stored: string | null | undefined): LanguageCode {
  if (typeof stored !== "string") return DEFAULT_LANGUAGE;
  if (isLanguageCode(stored)) return stored;
  const dash = stored.indexOf("-");
  const base = dash === -1 ? stored : stored.slice(0, dash);
  return isLanguageCode(base) ? base : DEFAULT_LANGUAGE;
}
