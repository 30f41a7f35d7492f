import { describe, expect, it } from "vitest";
import { hasUnsavedHistoryChange, historyChoiceOf, historyLimitLabel, historyValueToSend, shortensRetention } from "./rules";

describe("history rules", () => {
  it.each([
    [-1, "keepAll"],
    [-30, "keepAll"],
    [0, "keepNone"],
    [1, "keepDays"],
  ] as const)("a stored %i is %s", (value, choice) => {
    expect(historyChoiceOf(value)).toBe(choice);
  });

  it.each([
    [null, { key: "historyLimit.currentUnknown" }],
    [-1, { key: "historyLimit.keepAll" }],
    [0, { key: "historyLimit.keepNone" }],
    [30, { key: "historyLimit.currentDays", count: 30 }],
  ])("the label of %s", (value, want) => {
    expect(historyLimitLabel(value)).toEqual(want);
  });

  it.each([
    [null, "keepNone", "", false],
    [-1, null, "", false],
    [-1, "keepAll", "", false],
    [0, "keepAll", "", true],
    [-1, "keepNone", "", true],
    [0, "keepNone", "", false],
    [-1, "keepDays", "", true],
    [30, "keepDays", "30", false],
    [30, "keepDays", " 030 ", false],
    [30, "keepDays", "31", true],
    [30, "keepDays", "3x", true],
    [30, "keepDays", "+30", true],
  ] as const)("stored %s, choice %s, days %j: unsaved %s", (value, choice, days, want) => {
    expect(hasUnsavedHistoryChange(value, choice, days)).toBe(want);
  });

  it.each([
    ["keepAll", "junk", -1],
    ["keepNone", "junk", 0],
    ["keepDays", "007", 7],
    ["keepDays", " 30 ", 30],
    ["keepDays", "0", null],
    ["keepDays", "-3", null],
    ["keepDays", "1.5", null],
    ["keepDays", " ", null],
    ["keepDays", "٣", null],
  ] as const)("%s with %j sends %s", (choice, days, want) => {
    expect(historyValueToSend(choice, days)).toBe(want);
  });

  it.each([
    [30, 10, true],
    [30, 0, true],
    [-1, 365, true],
    [-1, 0, true],
    [10, 30, false],
    [0, 5, false],
    [30, -1, false],
    [30, 30, false],
    [null, 30, true],
    [null, -1, false],
  ])("from %s to %s shortens: %s", (stored, next, want) => {
    expect(shortensRetention(stored, next)).toBe(want);
  });
});
