import { useState } from "react";
import { barGeometry, barTickY, CHART_HEIGHT, CHART_WIDTH, tooltipLeft } from "./scale";
import { ChartFrame, chartLabel, GridLines } from "./ChartFrame";

export interface BarSeries {
  label: string;
  color: string;
  values: number[];
}

export interface StackedBarChartProps {
  labels: string[];
  series: BarSeries[];
  formatValue: (v: number) => string;
  extraTooltip?: (index: number) => string | null | undefined;
}

/** Several series stacked per day, the first at the bottom. */
export function StackedBarChart({ labels, series, formatValue, extraTooltip }: StackedBarChartProps) {
  const [marked, setMarked] = useState<number | null>(null);
  const g = barGeometry(
    labels.length,
    series.map((s) => s.values),
  );
  const extra = marked === null || !extraTooltip ? null : extraTooltip(marked);

  return (
    <ChartFrame
      ticks={g.ticks.map(formatValue)}
      tooltip={
        marked !== null ? (
          <div
            role="tooltip"
            className="pointer-events-none absolute top-0 z-10 -translate-x-1/2 rounded-md border border-border bg-card px-2 py-1 text-xs shadow-md"
            style={{ left: tooltipLeft(marked * g.slot + g.slot / 2) }}
          >
            <div className="font-medium">{labels[marked] ?? ""}</div>
            {series.map((s) => (
              <div key={s.label} className="flex items-center gap-1.5 whitespace-nowrap">
                <span className="inline-block size-2 rounded-sm" style={{ background: s.color }} />
                <span>{s.label}</span>
                <span className="font-mono tabular-nums">{formatValue(s.values[marked] ?? 0)}</span>
              </div>
            ))}
            {extra ? <div className="whitespace-nowrap text-muted-foreground">{extra}</div> : null}
          </div>
        ) : null
      }
    >
      <svg
        viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        aria-label={chartLabel(labels)}
        className="block h-[150px] w-full"
        onMouseLeave={() => setMarked(null)}
      >
        <GridLines ticks={g.ticks} y={(tick) => barTickY(tick, g.top)} />
        {g.segments.map((s) => (
          <rect
            key={`seg-${s.series}-${s.index}`}
            data-part="segment"
            data-series={s.series}
            data-index={s.index}
            x={s.x}
            y={s.y}
            width={s.width}
            height={s.height}
            rx={2}
            fill={series[s.series].color}
            opacity={marked === null || marked === s.index ? 1 : 0.45}
          />
        ))}
        {labels.map((_, i) => (
          <rect
            key={`hit-${i}`}
            data-part="hit"
            x={i * g.slot}
            y={0}
            width={g.slot}
            height={CHART_HEIGHT}
            fill="transparent"
            onMouseEnter={() => setMarked(i)}
            onMouseLeave={() => setMarked(null)}
          />
        ))}
      </svg>
    </ChartFrame>
  );
}
