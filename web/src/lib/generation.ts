/**
 * A request counter: each async operation takes a number when it starts and
 * applies its reply only while that number is still the latest.
 */
export interface Generation {
  next(): number;
  isCurrent(n: number): boolean;
  /** Makes every operation still running stale. */
  invalidate(): void;
}

export function createGeneration(): Generation {
  let current = 0;
  return {
    next: () => ++current,
    isCurrent: (n) => n === current,
    invalidate: () => {
      current += 1;
    },
  };
}
