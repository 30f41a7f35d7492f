import { Fragment, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";

/** Rows drawn beyond the visible area on each side, in pixels. */
const OVERSCAN_PX = 600;
/** The viewport assumed before the container has a size (and in tests). */
const FALLBACK_VIEWPORT_PX = 800;
/** How long after the last scroll event the frame clock keeps running. */
export const SCROLL_SETTLE_MS = 200;

/**
 * Rows given by index, for lists too long to build an item per row: only the
 * rows drawn are asked for their render, and keys are asked for only to
 * draw a row or to look up a height measured earlier.
 */
export interface VirtualList {
  readonly length: number;
  keyAt(index: number): string;
  /** The expected height; rows that differ are measured once drawn. */
  estimateAt(index: number): number;
  renderAt(index: number, measure: (el: HTMLElement | null) => void): ReactNode;
}

/** Index of the last offset at or below `y`. */
function findIndex(offsets: number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/**
 * A table body that draws only the rows near the visible part of its
 * scrolling container, with spacer rows standing in for the rest, so tens of
 * thousands of rows stay cheap.
 */
export function useVirtualRows(items: VirtualList, columnCount: number) {
  const containerRef = useRef<HTMLDivElement | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(FALLBACK_VIEWPORT_PX);
  const measured = useRef(new Map<string, number>());
  const [measureVersion, setMeasureVersion] = useState(0);

  // Scroll events come several to a frame: the rows follow once per frame,
  // drawn before that frame is painted.
  const frame = useRef<number | null>(null);
  // While the rows are scrolled, a tiny endless animation (the clock's
  // data-running, index.css) keeps WebKit drawing at the display's rate. With
  // nothing else animating on the page, each frame waits until the one before
  // has been composited, and under software rendering the rows followed a
  // scroll every 22 ms instead of every 17. Idle, nothing runs.
  const clockRef = useRef<HTMLSpanElement | null>(null);
  const settle = useRef<number | null>(null);
  const onScroll = useCallback(() => {
    const clock = clockRef.current;
    if (clock) {
      if (settle.current === null) clock.setAttribute("data-running", "");
      else clearTimeout(settle.current);
      settle.current = window.setTimeout(() => {
        settle.current = null;
        clock.removeAttribute("data-running");
      }, SCROLL_SETTLE_MS);
    }
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const el = containerRef.current;
      if (el) flushSync(() => setScrollTop(el.scrollTop));
    });
  }, []);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      if (settle.current !== null) clearTimeout(settle.current);
    },
    [],
  );

  // The viewport is measured when the container appears and when it is
  // resized, not on every draw: a state set after each draw costs a second one.
  useLayoutEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    const measure = () => {
      if (el.clientHeight > 0) setViewport(el.clientHeight);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const offsets = useMemo(() => {
    const out = new Array<number>(items.length + 1);
    out[0] = 0;
    // Until a row has been measured no key is needed.
    const heights = measured.current;
    if (heights.size === 0) {
      for (let i = 0; i < items.length; i += 1) out[i + 1] = out[i] + items.estimateAt(i);
    } else {
      for (let i = 0; i < items.length; i += 1) out[i + 1] = out[i] + (heights.get(items.keyAt(i)) ?? items.estimateAt(i));
    }
    return out;
    // measureVersion: a measured height changed.
  }, [items, measureVersion]);

  const total = offsets[items.length];
  const start = items.length === 0 ? 0 : Math.min(items.length - 1, findIndex(offsets, Math.max(0, scrollTop - OVERSCAN_PX)));
  const endY = scrollTop + viewport + OVERSCAN_PX;
  let end = start;
  while (end < items.length && offsets[end] < endY) end += 1;

  const measureFor = (key: string, estimate: number) => (el: HTMLElement | null) => {
    if (!el) return;
    const h = el.getBoundingClientRect().height;
    if (h > 0 && Math.abs((measured.current.get(key) ?? estimate) - h) > 0.5) {
      measured.current.set(key, h);
      setMeasureVersion((v) => v + 1);
    }
  };

  const drawn: ReactNode[] = [];
  for (let i = start; i < end; i += 1) {
    const key = items.keyAt(i);
    drawn.push(<Fragment key={key}>{items.renderAt(i, measureFor(key, items.estimateAt(i)))}</Fragment>);
  }

  const body = (
    <>
      {offsets[start] > 0 && (
        <tr aria-hidden="true" style={{ height: offsets[start] }}>
          <td colSpan={columnCount} />
        </tr>
      )}
      {drawn}
      {total - offsets[end] > 0 && (
        <tr aria-hidden="true" style={{ height: total - offsets[end] }}>
          <td colSpan={columnCount} />
        </tr>
      )}
    </>
  );

  // Drawn inside the scrolling container, beside the table.
  const clock = <span ref={clockRef} aria-hidden="true" data-testid="frame-clock" className="frame-clock" />;

  return { containerRef, onScroll, body, clock, rendered: end - start };
}
