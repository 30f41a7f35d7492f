import { i18n } from "./instance";
import type { LanguageCode } from "./languages";

export { i18n };
export { LANGUAGES, LANGUAGE_STORAGE_KEY, resolveLanguage, type LanguageCode } from "./languages";
export { describeError, isErrorRecord, type ErrorRecord } from "./describeError";
export { LanguageSwitch } from "./LanguageSwitch";

/** Switches the interface language; the detector persists the choice. */
export function setLanguage(code: LanguageCode): Promise<unknown> {
  return i18n.changeLanguage(code);
}
