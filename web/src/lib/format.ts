/** Sizes are decimal throughout: 1 KB is 1000 bytes, never 1024. */
export const BYTES_PER_GB = 1_000_000_000;

const BYTE_UNITS = ["KB", "MB", "GB", "TB"] as const;

function oneDecimal(locale: string) {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
}

// The unit is chosen with the same rounding the display uses, so a value
// that would print as "1,000 KB" moves up to "1 MB".
const plainOneDecimal = new Intl.NumberFormat("en", { maximumFractionDigits: 1, useGrouping: false });
const roundOneDecimal = (v: number) => Number(plainOneDecimal.format(v));

export function formatBytes(bytes: number, locale: string): string {
  if (bytes < 1000) return `${bytes} B`;
  let value = bytes / 1000;
  let unit = 0;
  while (unit < BYTE_UNITS.length - 1 && roundOneDecimal(value) >= 1000) {
    value /= 1000;
    unit += 1;
  }
  return `${oneDecimal(locale).format(value)} ${BYTE_UNITS[unit]}`;
}

export function formatGb(bytes: number, locale: string): string {
  return `${oneDecimal(locale).format(bytes / BYTES_PER_GB)} GB`;
}

export function formatCount(n: number, locale: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(n);
}

export function gbToBytes(gb: number): number {
  return Math.round(gb * BYTES_PER_GB);
}

export function bytesToGb(bytes: number): number {
  return bytes / BYTES_PER_GB;
}

export interface CapacityUsage {
  /** Bar width, capped at 100. */
  percent: number;
  /** Unrounded; texts show it rounded, so an overfull quota reads e.g. 150. */
  rawPercent: number;
  overCapacity: boolean;
}

export function capacityUsage(usedBytes: number, capacityBytes: number | null | undefined): CapacityUsage | null {
  if (capacityBytes == null || !(capacityBytes > 0)) return null;
  const raw = (usedBytes / capacityBytes) * 100;
  return { percent: Math.min(100, raw), rawPercent: raw, overCapacity: raw > 100 };
}

const RELATIVE_UNITS: ReadonlyArray<[Intl.RelativeTimeFormatUnit, number, number]> = [
  ["second", 1_000, 60],
  ["minute", 60_000, 60],
  ["hour", 3_600_000, 24],
  ["day", 86_400_000, 30],
  ["month", 2_592_000_000, 12],
  ["year", 31_536_000_000, Infinity],
];

/** "5 minutes ago", "yesterday", "in 2 minutes"; null for a text that is not a timestamp. */
export function formatRelativeTime(timestamp: string, locale: string, nowMs: number): string | null {
  const ms = Date.parse(timestamp);
  if (Number.isNaN(ms)) return null;
  const diff = ms - nowMs;
  const rtf = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
  for (const [unit, length, limit] of RELATIVE_UNITS) {
    // Math.round sends halves towards +∞: −1.5 → −1, 1.5 → 2.
    const value = Math.round(diff / length) + 0;
    if (Math.abs(value) < limit) return rtf.format(value, unit);
  }
  return null;
}

export function formatDateTime(timestamp: string, locale: string): string | null {
  const ms = Date.parse(timestamp);
  if (Number.isNaN(ms)) return null;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(ms);
}

export function formatDate(timestamp: string, locale: string): string | null {
  const ms = Date.parse(timestamp);
  if (Number.isNaN(ms)) return null;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium" }).format(ms);
}
