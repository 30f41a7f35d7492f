import { describe, expect, it } from "vitest";
import { barGeometry, barTickY, fitRange, lineGeometry, niceMax, stackSeries, tooltipLeft } from "./scale";

describe("niceMax", () => {
  it.each([
    [1234, 2000],
    [87, 90],
    [100, 100],
    [0.37, 0.4],
    [1, 1],
    [9.5, 10],
    [101, 200],
    [0.3, 0.3],
    [0, 1],
    [-5, 1],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
    // Traffic totals of a terabyte and more: the digits past the twelfth still count.
    [1e12 + 1, 2e12],
    [3e12 + 0.5, 4e12],
    [999_999_999_999_999, 1e15],
    [1_099_511_627_776, 2e12],
    [9_007_199_254_740_991, 1e16],
    [5e20, 5e20],
    [1.0000000000001e-3, 2e-3],
  ])("%s → %s", (v, expected) => {
    expect(niceMax(v)).toBe(expected);
  });

  it("never lies below the value, and its top tick covers the largest total", () => {
    for (let e = -6; e <= 18; e += 1) {
      for (const m of [1.0000000000001, 1.2345678901234, 4.999999999999, 9.0000000000001, 9.99999999999999]) {
        const v = m * 10 ** e;
        expect(niceMax(v), String(v)).toBeGreaterThanOrEqual(v);
        const bars = barGeometry(1, [[v]]);
        expect(bars.ticks[0], String(v)).toBeGreaterThanOrEqual(v);
        expect(lineGeometry([0, v], "zero").ticks[0], String(v)).toBeGreaterThanOrEqual(v);
      }
    }
  });
});

describe("stackSeries", () => {
  it.each([
    [[], []],
    [[[1, 2, 3]], [[1, 2, 3]]],
    [
      [
        [1, 2],
        [10, 20],
        [100, 200],
      ],
      [
        [1, 2],
        [11, 22],
        [111, 222],
      ],
    ],
    // A missing value counts as 0, whichever series is shorter.
    [
      [[1, 2, 3], [10]],
      [
        [1, 2, 3],
        [11, 2, 3],
      ],
    ],
    [
      [[5], [undefined, 7]],
      [[5], [5, 7]],
    ],
  ])("%j", (input, expected) => {
    expect(stackSeries(input as Array<Array<number | undefined>>)).toEqual(expected);
  });
});

describe("fitRange", () => {
  it.each([
    [[], 0, 1],
    [[0, 0, 0], 0, 1],
    [[50, 50], 49.5, 50.5],
    [[10, 20], 9, 21],
    [[5], 4.95, 5.05],
    [[-10, 10], -12, 12],
  ])("%j → %s..%s", (values, min, max) => {
    const r = fitRange(values);
    expect(r.min).toBeCloseTo(min, 10);
    expect(r.max).toBeCloseTo(max, 10);
  });
});

describe("lineGeometry", () => {
  it.each([
    { values: [], baseline: "zero", path: "", area: null, ticks: [1, 0.5, 0] },
    { values: [5], baseline: "zero", path: "M 0.00 0.00", area: "M 0.00 0.00 L 0.00 150 L 0 150 Z", ticks: [5, 2.5, 0] },
    { values: [4, 8], baseline: "zero", path: "M 0.00 75.00 L 600.00 0.00", ticks: [8, 4, 0] },
    { values: [0, 0, 0], baseline: "zero", path: "M 0.00 150.00 L 300.00 150.00 L 600.00 150.00", ticks: [1, 0.5, 0] },
    { values: [-3, -1], baseline: "zero", path: "M 0.00 600.00 L 600.00 300.00", ticks: [1, 0.5, 0] },
    { values: [0, 87, 45], baseline: "zero", path: "M 0.00 150.00 L 300.00 5.00 L 600.00 75.00", ticks: [90, 45, 0] },
    { values: [10, 20], baseline: "fit", path: "M 0.00 137.50 L 600.00 12.50", ticks: [21, 15, 9] },
    { values: [50, 50], baseline: "fit", path: "M 0.00 75.00 L 600.00 75.00", ticks: [50.5, 50, 49.5] },
  ] as const)("$values ($baseline)", ({ values, baseline, path, area, ticks }) => {
    const g = lineGeometry([...values], baseline);
    expect(g.path).toBe(path);
    if (area !== undefined) expect(g.area).toBe(area);
    g.ticks.forEach((tick, i) => expect(tick).toBeCloseTo(ticks[i], 10));
  });

  it("spreads 30 points over the full width with hit rectangles of 600/n", () => {
    const values = Array.from({ length: 30 }, (_, i) => i);
    const g = lineGeometry(values, "zero");
    expect(g.points[0].x).toBe(0);
    expect(g.points[29].x).toBe(600);
    expect(g.points[1].x).toBeCloseTo(600 / 29, 10);
    expect(g.hitWidth).toBe(20);
    expect(g.path.startsWith("M 0.00 150.00 L 20.69 ")).toBe(true);
    expect(g.area!.endsWith(" L 600.00 150 L 0 150 Z")).toBe(true);
    expect(lineGeometry([], "zero").hitWidth).toBe(600);
  });
});

describe("barGeometry", () => {
  it.each([
    { n: 30, slot: 20, width: 18 },
    { n: 600, slot: 1, width: 1 },
    { n: 900, slot: 600 / 900, width: 1 },
    { n: 1, slot: 600, width: 598 },
    { n: 0, slot: 600, width: 598 },
  ])("$n labels: slot $slot, bar $width", ({ n, slot, width }) => {
    const g = barGeometry(n, [Array.from({ length: n }, () => 1)]);
    expect(g.slot).toBeCloseTo(slot, 10);
    expect(g.barWidth).toBeCloseTo(width, 10);
    if (n > 1) expect(g.segments[1].x).toBeCloseTo(slot + 1, 10);
  });

  it("scales to niceMax of the largest total with ticks top, half and 0", () => {
    const g = barGeometry(2, [
      [40, 10],
      [47, 0],
    ]);
    expect(g.top).toBe(90);
    expect(g.ticks).toEqual([90, 45, 0]);
    expect([barTickY(90, 90), barTickY(45, 90), barTickY(0, 90)]).toEqual([0, 75, 150]);
    expect(barGeometry(0, []).top).toBe(1);
  });

  it("draws the upper segments 2 units shorter and skips empty ones", () => {
    // Top is 10: index 0 is 10 over 0, index 1 is 0 under 10.
    const g = barGeometry(2, [
      [10, 0],
      [0, 10],
    ]);
    expect(g.segments).toEqual([
      { series: 0, index: 0, x: 1, y: 0, width: 298, height: 150 },
      { series: 1, index: 1, x: 301, y: 0, width: 298, height: 148 },
    ]);
    // An upper segment of less than 2 units' height is not drawn.
    const thin = barGeometry(1, [[100], [1]]);
    expect(thin.top).toBe(200);
    expect(thin.segments.map((s) => s.series)).toEqual([0]);
  });
});

describe("tooltipLeft", () => {
  it.each([
    [0, "calc(3.5rem + 0% - 0rem)"],
    [300, "calc(3.5rem + 50% - 1.75rem)"],
    [600, "calc(3.5rem + 100% - 3.5rem)"],
  ])("%s", (x, css) => {
    expect(tooltipLeft(x)).toBe(css);
  });
});
