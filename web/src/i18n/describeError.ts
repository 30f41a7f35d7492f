import type { i18n as I18n } from "i18next";
import { i18n as pageI18n } from "./instance";

/** The JSON form of a command's rejection. */
export interface ErrorRecord {
  code: string;
  message: string;
  detail?: string | null;
}

export function isErrorRecord(value: unknown): value is ErrorRecord {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.code === "string" && typeof v.message === "string";
}

/**
 * One text, in the current language, for any failure value. The shell's own
 * plain-text rejections are shown as they are; an error record shows its
 * translated code, else the native (Hungarian) message. Never throws.
 */
export function describeError(error: unknown, instance: I18n = pageI18n): string {
  try {
    if (!isErrorRecord(error)) return String(error);
    const key = `errors.${error.code}`;
    if (instance.exists(key)) {
      const detail = error.detail == null ? "" : String(error.detail);
      return instance.t(key, { detail });
    }
    return error.message;
  } catch {
    try {
      return String(error);
    } catch {
      return "";
    }
  }
}
