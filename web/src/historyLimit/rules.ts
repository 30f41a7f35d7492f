export type HistoryChoice = "keepAll" | "keepNone" | "keepDays";

export function historyChoiceOf(value: number): HistoryChoice {
  if (value < 0) return "keepAll";
  if (value === 0) return "keepNone";
  return "keepDays";
}

export interface LabelKey {
  key: string;
  count?: number;
}

/** The translation key (and count) that names a stored rule. */
export function historyLimitLabel(value: number | null): LabelKey {
  if (value === null) return { key: "historyLimit.currentUnknown" };
  if (value < 0) return { key: "historyLimit.keepAll" };
  if (value === 0) return { key: "historyLimit.keepNone" };
  return { key: "historyLimit.currentDays", count: value };
}

const DIGITS = /^[0-9]+$/;

/** Whether the card's choice differs from the stored rule. */
export function hasUnsavedHistoryChange(value: number | null, choice: HistoryChoice | null, dayText: string): boolean {
  if (value === null || choice === null) return false;
  if (choice === "keepAll") return value >= 0;
  if (choice === "keepNone") return value !== 0;
  const trimmed = dayText.trim();
  if (!DIGITS.test(trimmed)) return true;
  return Number(trimmed) !== value;
}

/** The keep_days value a choice sends, or null when the day text is not a whole number above zero. */
export function historyValueToSend(choice: HistoryChoice, dayText: string): number | null {
  if (choice === "keepAll") return -1;
  if (choice === "keepNone") return 0;
  const trimmed = dayText.trim();
  if (!DIGITS.test(trimmed)) return null;
  const days = Number(trimmed);
  return days > 0 ? days : null;
}

/** Days of history kept by a rule; keeping every version is unbounded. */
function retention(value: number): number {
  return value < 0 ? Infinity : value;
}

/** A new rule that keeps less history than the stored one lets the server discard old versions. */
export function shortensRetention(stored: number | null, next: number): boolean {
  if (stored === null) return next >= 0;
  return retention(next) < retention(stored);
}
