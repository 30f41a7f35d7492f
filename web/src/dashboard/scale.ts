/** The drawing area of every chart, in SVG units. */
export const CHART_WIDTH = 600;
export const CHART_HEIGHT = 150;

/** 1 for a value that is not finite or not above 0; else the value rounded up at its leading digit. */
export function niceMax(value: number): number {
  if (!Number.isFinite(value) || value <= 0) return 1;
  // Work on the shortest decimal form that reads back as this very number, so no
  // arithmetic rounding can put the result below the value, however large.
  const [mantissa, exponentText] = value.toExponential().split("e");
  const exponent = Number(exponentText);
  const [lead, rest = ""] = mantissa.split(".");
  const leading = Number(lead);
  if (/^0*$/.test(rest)) return value;
  return leading === 9 ? Number(`1e${exponent + 1}`) : Number(`${leading + 1}e${exponent}`);
}

/** Running sums across the series, index by index; a missing value counts as 0. */
export function stackSeries(series: ReadonlyArray<ReadonlyArray<number | undefined>>): number[][] {
  const out: number[][] = [];
  series.forEach((values, k) => {
    const below = k === 0 ? [] : out[k - 1];
    const length = Math.max(values.length, below.length);
    const sums: number[] = [];
    for (let i = 0; i < length; i += 1) sums.push((below[i] ?? 0) + (values[i] ?? 0));
    out.push(sums);
  });
  return out;
}

export interface ValueRange {
  min: number;
  max: number;
}

/** The values' range widened by a tenth of its width on each side. */
export function fitRange(values: ReadonlyArray<number>): ValueRange {
  if (values.length === 0) return { min: 0, max: 1 };
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  if (lo === hi) return lo === 0 ? { min: 0, max: 1 } : { min: 0.99 * lo, max: 1.01 * lo };
  const pad = (hi - lo) / 10;
  return { min: lo - pad, max: hi + pad };
}

export type Baseline = "zero" | "fit";

export interface LineGeometry {
  min: number;
  max: number;
  span: number;
  points: Array<{ x: number; y: number }>;
  /** "M x y L x y …", two decimals; empty without points. */
  path: string;
  /** The path closed down to the bottom edge; null without points. */
  area: string | null;
  /** Top to bottom: max, the middle, min. */
  ticks: [number, number, number];
  /** Width of each point's hover rectangle. */
  hitWidth: number;
}

export function lineGeometry(values: ReadonlyArray<number>, baseline: Baseline): LineGeometry {
  let min: number;
  let max: number;
  if (baseline === "fit") {
    ({ min, max } = fitRange(values));
  } else {
    const largest = values.length === 0 ? 0 : Math.max(0, ...values);
    min = 0;
    max = niceMax(largest);
  }
  const span = max - min === 0 ? 1 : max - min;
  const n = values.length;
  const points = values.map((v, i) => ({
    x: n < 2 ? 0 : (i / (n - 1)) * CHART_WIDTH,
    y: CHART_HEIGHT - ((v - min) / span) * CHART_HEIGHT,
  }));
  const path = points.map((p, i) => `${i === 0 ? "M" : "L"} ${p.x.toFixed(2)} ${p.y.toFixed(2)}`).join(" ");
  const area =
    points.length === 0 ? null : `${path} L ${points[points.length - 1].x.toFixed(2)} ${CHART_HEIGHT} L 0 ${CHART_HEIGHT} Z`;
  return {
    min,
    max,
    span,
    points,
    path,
    area,
    ticks: [max, min + span / 2, min],
    hitWidth: CHART_WIDTH / Math.max(n, 1),
  };
}

export interface BarSegment {
  series: number;
  index: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BarGeometry {
  top: number;
  slot: number;
  barWidth: number;
  /** Top to bottom: top, half, 0. */
  ticks: [number, number, number];
  /** Only the segments that have a height. */
  segments: BarSegment[];
}

export function barGeometry(labelCount: number, series: ReadonlyArray<ReadonlyArray<number | undefined>>): BarGeometry {
  const n = labelCount;
  const totals: number[] = [];
  for (let i = 0; i < n; i += 1) totals.push(series.reduce((sum, values) => sum + (values[i] ?? 0), 0));
  const top = niceMax(totals.length === 0 ? 0 : Math.max(...totals));
  const slot = CHART_WIDTH / Math.max(n, 1);
  const barWidth = Math.max(1, slot - 2);
  const sums = stackSeries(series);
  const segments: BarSegment[] = [];
  for (let k = 0; k < series.length; k += 1) {
    for (let i = 0; i < n; i += 1) {
      const lower = k === 0 ? 0 : (sums[k - 1][i] ?? 0);
      const upper = sums[k][i] ?? 0;
      const y = CHART_HEIGHT - (upper / top) * CHART_HEIGHT;
      const height = Math.max(0, ((upper - lower) / top) * CHART_HEIGHT - (k === 0 ? 0 : 2));
      if (height > 0) segments.push({ series: k, index: i, x: i * slot + 1, y, width: barWidth, height });
    }
  }
  return { top, slot, barWidth, ticks: [top, top / 2, 0], segments };
}

/** Grid line height of a tick on a bar chart's scale. */
export function barTickY(tick: number, top: number): number {
  return CHART_HEIGHT - (tick / top) * CHART_HEIGHT;
}

/** CSS left of a tooltip centred on drawing position x, past the 3.5 rem value axis. */
export function tooltipLeft(x: number): string {
  const f = x / CHART_WIDTH;
  return `calc(3.5rem + ${f * 100}% - ${f * 3.5}rem)`;
}
