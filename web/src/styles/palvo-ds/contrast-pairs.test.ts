import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { contrastPairs, minimumContrast } from "./contrast-pairs";
import { contrastRatio, parseTokens, resolveColor } from "./contrast";

// Read from disk: the test must see the file itself, not a processed style sheet.
const tokens = parseTokens(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "tokens.css"), "utf8"));

describe("contrast of the token pairs", () => {
  it.each(contrastPairs.map((p) => [p.name, p] as const))("%s", (_name, pair) => {
    const ratio = contrastRatio(resolveColor(tokens, pair.fg), resolveColor(tokens, pair.bg));
    expect(ratio).toBeGreaterThanOrEqual(minimumContrast[pair.kind]);
  });
});

describe("contrast arithmetic", () => {
  it.each([
    ["black on white", [0, 0, 0], [255, 255, 255], 21],
    ["white on white", [255, 255, 255], [255, 255, 255], 1],
    ["order does not matter", [255, 255, 255], [0, 0, 0], 21],
    ["grey 777 on white", [0x77, 0x77, 0x77], [255, 255, 255], 4.48],
  ] as const)("%s", (_label, a, b, expected) => {
    expect(contrastRatio([...a], [...b])).toBeCloseTo(expected, 2);
  });

  it("reads hex, HSL triples and references, and only the light set", () => {
    const parsed = parseTokens(`:root { --a: #ff0000; --b: 0 100% 50%; --c: var(--b); --d: #fff; }
      .dark { --a: #000000; }`);
    expect(resolveColor(parsed, "--a")).toEqual([255, 0, 0]);
    expect(resolveColor(parsed, "--b")).toEqual([255, 0, 0]);
    expect(resolveColor(parsed, "--c")).toEqual([255, 0, 0]);
    expect(resolveColor(parsed, "--d")).toEqual([255, 255, 255]);
    expect(() => resolveColor(parsed, "--missing")).toThrow(/--missing/);
  });

  it("names every pair's tokens in the token file", () => {
    for (const pair of contrastPairs) {
      expect(() => resolveColor(tokens, pair.fg)).not.toThrow();
      expect(() => resolveColor(tokens, pair.bg)).not.toThrow();
    }
  });
});
