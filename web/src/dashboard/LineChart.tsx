import { useState } from "react";
import { CHART_HEIGHT, CHART_WIDTH, lineGeometry, tooltipLeft, type Baseline } from "./scale";
import { ChartFrame, chartLabel, GridLines } from "./ChartFrame";

export interface LineChartProps {
  labels: string[];
  values: number[];
  color: string;
  fill?: boolean;
  baseline?: Baseline;
  formatValue: (v: number) => string;
}

/** One series over time: a line (optionally filled) on a 600 × 150 drawing. */
export function LineChart({ labels, values, color, fill = false, baseline = "zero", formatValue }: LineChartProps) {
  const [marked, setMarked] = useState<number | null>(null);
  const g = lineGeometry(values, baseline);
  const point = marked === null ? undefined : g.points[marked];
  const gridY = (v: number) => CHART_HEIGHT - ((v - g.min) / g.span) * CHART_HEIGHT;

  return (
    <ChartFrame
      ticks={g.ticks.map(formatValue)}
      tooltip={
        point && marked !== null ? (
          <div
            role="tooltip"
            className="pointer-events-none absolute top-0 z-10 -translate-x-1/2 rounded-md border border-border bg-card px-2 py-1 text-xs shadow-md"
            style={{ left: tooltipLeft(point.x) }}
          >
            <div className="font-medium">{labels[marked] ?? ""}</div>
            <div className="font-mono tabular-nums">{formatValue(values[marked])}</div>
          </div>
        ) : null
      }
    >
      <svg
        viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        aria-label={chartLabel(labels)}
        className="block h-[150px] w-full overflow-visible"
        onMouseLeave={() => setMarked(null)}
      >
        <GridLines ticks={g.ticks} y={gridY} />
        {fill && g.area !== null ? (
          <path data-part="area" d={g.area} fill={color} fillOpacity={0.12} stroke="none" />
        ) : null}
        <path
          data-part="line"
          d={g.path}
          fill="none"
          stroke={color}
          strokeWidth={2}
          strokeLinecap="round"
          strokeLinejoin="round"
          vectorEffect="non-scaling-stroke"
        />
        {point ? (
          <g data-part="marker">
            <line
              x1={point.x}
              x2={point.x}
              y1={0}
              y2={CHART_HEIGHT}
              stroke="var(--slate-400)"
              strokeWidth={1}
              vectorEffect="non-scaling-stroke"
            />
            <circle cx={point.x} cy={point.y} r={5} fill={color} stroke="white" strokeWidth={2} vectorEffect="non-scaling-stroke" />
          </g>
        ) : null}
        {g.points.map((p, i) => (
          <rect
            key={`hit-${i}`}
            data-part="hit"
            x={p.x - g.hitWidth / 2}
            y={0}
            width={g.hitWidth}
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
