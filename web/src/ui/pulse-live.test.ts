import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The live dots' stepped pulse must stay the pulse of the skeletons, only
// sampled: the same 2 s, full opacity at the start, .5 at the midpoint, each
// step holding the value the smooth curve has at the step's start.
const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "index.css"), "utf8");

// cubic-bezier(.4, 0, .6, 1) at x, solved for the curve's parameter by bisection.
function ease(x: number): number {
  const [x1, y1, x2, y2] = [0.4, 0, 0.6, 1];
  const at = (t: number, a: number, b: number) => 3 * (1 - t) ** 2 * t * a + 3 * (1 - t) * t * t * b + t ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 60; i += 1) {
    const mid = (lo + hi) / 2;
    if (at(mid, x1, x2) < x) lo = mid;
    else hi = mid;
  }
  return at((lo + hi) / 2, y1, y2);
}

// animate-pulse: keyframes 0% and 100% at opacity 1 (implied), 50% at .5, eased in each half.
function smooth(phase: number): number {
  return phase <= 0.5 ? 1 - 0.5 * ease(phase / 0.5) : 0.5 + 0.5 * ease((phase - 0.5) / 0.5);
}

describe("the live dots' pulse", () => {
  const animation = /--animate-pulse-live:\s*([^;]+);/.exec(css)?.[1];
  const body = /@keyframes pulse-live\s*\{([\s\S]*?)\n\s*\}\n/.exec(css)?.[1] ?? "";
  const steps = [...body.matchAll(/([\d.]+)%\s*\{\s*opacity:\s*([\d.]+);\s*\}/g)].map((m) => ({
    phase: Number(m[1]) / 100,
    opacity: Number(m[2]),
  }));

  it("runs 2 s, endlessly, changing only at its keyframes", () => {
    expect(animation).toBe("pulse-live 2s step-end infinite");
  });

  it("holds the smooth pulse's value from each step on, from full opacity down to .5 and back", () => {
    expect(steps.length).toBeGreaterThanOrEqual(4);
    expect(steps[0]).toEqual({ phase: 0, opacity: 1 });
    expect(steps.at(-1)).toEqual({ phase: 1, opacity: 1 });
    expect(steps.find((s) => s.phase === 0.5)?.opacity).toBe(0.5);
    for (const s of steps) expect(s.opacity, `at ${s.phase * 100}%`).toBeCloseTo(smooth(s.phase), 2);
    const phases = steps.map((s) => s.phase);
    expect(phases).toEqual([...phases].sort((a, b) => a - b));
  });
});
