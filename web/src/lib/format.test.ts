import { describe, expect, it } from "vitest";
import {
  bytesToGb,
  capacityUsage,
  formatBytes,
  formatCount,
  formatDate,
  formatDateTime,
  formatGb,
  formatRelativeTime,
  gbToBytes,
} from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [999, "999 B"],
    [1000, "1 KB"],
    [1536, "1.5 KB"],
    [999_949, "999.9 KB"],
    [999_950, "1 MB"],
    [999_999, "1 MB"],
    [1_500_000_000_000, "1.5 TB"],
    [2.5e15, "2,500 TB"],
  ])("%d → %s", (n, text) => {
    expect(formatBytes(n, "en")).toBe(text);
  });

  it("follows the locale's separators", () => {
    expect(formatBytes(1536, "hu")).toBe("1,5 KB");
    expect(formatBytes(2.5e15, "ro")).toBe("2.500 TB");
  });
});

describe("GB and counts", () => {
  it.each([
    [1.25e9, "1.3 GB"],
    [1e6, "0 GB"],
    [1_073_741_824, "1.1 GB"],
    [0, "0 GB"],
  ])("formatGb %d → %s", (n, text) => {
    expect(formatGb(n, "en")).toBe(text);
  });

  it("formatCount groups and rounds halves away from zero", () => {
    expect(formatCount(1234.5, "en")).toBe("1,235");
    expect(formatCount(-2.5, "en")).toBe("-3");
  });

  it("converts between GB and bytes", () => {
    expect(gbToBytes(1.5)).toBe(1_500_000_000);
    expect(gbToBytes(0.0000000005)).toBe(1);
    expect(bytesToGb(2.5e9)).toBe(2.5);
    for (const gb of [0, 1, 7, 250, 16_000]) expect(bytesToGb(gbToBytes(gb))).toBe(gb);
  });
});

describe("capacityUsage", () => {
  it.each([
    [50, 0, null],
    [50, null, null],
    [50, -10, null],
    [150, 100, { percent: 100, rawPercent: 150, overCapacity: true }],
    [100, 100, { percent: 100, rawPercent: 100, overCapacity: false }],
    [25, 200, { percent: 12.5, rawPercent: 12.5, overCapacity: false }],
  ])("%d of %s", (used, cap, expected) => {
    expect(capacityUsage(used, cap)).toEqual(expected);
  });
});

describe("formatRelativeTime", () => {
  const now = Date.parse("2025-03-14T12:00:00Z");
  const at = (offsetMs: number) => new Date(now + offsetMs).toISOString();
  const s = 1000;
  const h = 3_600_000;
  const d = 86_400_000;

  it.each([
    ["now", 0, "now"],
    ["59.4 s ago", -59.4 * s, "59 seconds ago"],
    ["89 s ago", -89 * s, "1 minute ago"],
    ["90 s ago", -90 * s, "1 minute ago"],
    ["90 s ahead", 90 * s, "in 2 minutes"],
    ["23.5 h ago", -23.5 * h, "23 hours ago"],
    ["36 h ago", -36 * h, "yesterday"],
    ["3 days ahead", 3 * d, "in 3 days"],
    ["45 days ago", -45 * d, "last month"],
    ["400 days ago", -400 * d, "last year"],
    ["5 years ago", -5 * 365 * d, "5 years ago"],
  ])("%s", (_label, offset, text) => {
    expect(formatRelativeTime(at(offset), "en", now)).toBe(text);
  });

  it("reads RFC 3339 with an offset", () => {
    expect(formatRelativeTime("2025-03-14T13:00:00+01:00", "en", now)).toBe("now");
  });

  it.each(["", "yesterday", "not a date"])("gives null for %j", (text) => {
    expect(formatRelativeTime(text, "en", now)).toBeNull();
    expect(formatDateTime(text, "en")).toBeNull();
    expect(formatDate(text, "en")).toBeNull();
  });

  it("formats dates in the given locale", () => {
    const ts = "2025-03-14T12:00:00Z";
    const expected = new Intl.DateTimeFormat("hu", { dateStyle: "medium" }).format(Date.parse(ts));
    expect(formatDate(ts, "hu")).toBe(expected);
    expect(formatDateTime(ts, "en")).toMatch(/2025/);
  });
});
