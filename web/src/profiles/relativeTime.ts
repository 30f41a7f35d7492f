import { i18n } from "../i18n/instance";
import { formatRelativeTime } from "../lib/format";

/**
 * How long ago (or ahead) a time is, in the given language: "45 seconds ago",
 * "2 hours ago", "last month". Null when the text is not a date.
 */
export function relativeTime(isoText: string, language: string, now: number = Date.now()): string | null {
  return formatRelativeTime(isoText, language, now);
}

/** The interface's resolved language, "en" before one is resolved. */
export function currentLanguage(): string {
  return i18n.resolvedLanguage || "en";
}
