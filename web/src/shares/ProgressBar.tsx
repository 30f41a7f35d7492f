import { cn } from "../ui/cn";

export interface ProgressBarProps {
  /** Null: the amount is not known, so the bar pulses at full width. */
  percent: number | null;
  label: string;
  detail?: string;
}

export function ProgressBar({ percent, label, detail }: ProgressBarProps) {
  const value = percent === null ? null : Math.round(Math.min(100, Math.max(0, percent)));
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between gap-4 text-sm">
        <span className="truncate font-medium">{label}</span>
        <span className="flex shrink-0 items-center gap-3 tabular-nums text-muted-foreground">
          {detail !== undefined && <span>{detail}</span>}
          {value !== null && <span>{value}%</span>}
        </span>
      </div>
      <div
        role="progressbar"
        aria-label={label}
        aria-valuemin={value === null ? undefined : 0}
        aria-valuemax={value === null ? undefined : 100}
        aria-valuenow={value === null ? undefined : value}
        className="h-2 w-full overflow-hidden rounded-full bg-muted"
      >
        <div
          className={cn("h-full rounded-full bg-primary", value === null ? "w-full animate-pulse" : "transition-[width] duration-300")}
          style={value === null ? undefined : { width: `${value}%` }}
        />
      </div>
    </div>
  );
}

/** The bar's figures for a share-map build: percent, and the "done/total" or "so far" detail. */
export function progressFigures(done: number, total: number | null): { percent: number | null; fraction: string | null } {
  return {
    percent: total !== null && total > 0 ? Math.round((done / total) * 100) : null,
    fraction: total !== null ? `${done}/${total}` : null,
  };
}
