import { CHART_WIDTH } from "./scale";
import type { ReactNode } from "react";

/** "first – last", or "" without labels: the accessible name of a chart. */
export function chartLabel(labels: string[]): string {
  if (labels.length === 0) return "";
  return `${labels[0]} – ${labels[labels.length - 1]}`;
}

/** The value axis (three ticks, top to bottom) beside a drawing, with room for its tooltip. */
export function ChartFrame({ ticks, tooltip, children }: { ticks: string[]; tooltip: ReactNode; children: ReactNode }) {
  return (
    <div className="relative flex">
      <div
        data-part="axis"
        className="flex h-[150px] w-[3.5rem] shrink-0 flex-col justify-between pr-2 text-right font-mono text-[10px] text-muted-foreground"
      >
        {ticks.map((text, i) => (
          <span key={i} className="leading-none">
            {text}
          </span>
        ))}
      </div>
      <div className="min-w-0 flex-1">{children}</div>
      {tooltip}
    </div>
  );
}

/** The horizontal grid lines of a chart, one per tick, at the height `y` gives. */
export function GridLines({ ticks, y }: { ticks: readonly number[]; y: (tick: number) => number }) {
  return (
    <>
      {ticks.map((tick, i) => (
        <line
          key={`grid-${i}`}
          x1={0}
          x2={CHART_WIDTH}
          y1={y(tick)}
          y2={y(tick)}
          stroke="var(--slate-200)"
          strokeWidth={1}
          vectorEffect="non-scaling-stroke"
        />
      ))}
    </>
  );
}
