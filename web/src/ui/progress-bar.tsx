import { cn } from "./cn";

export interface ProgressBarProps {
  /** Null: the amount is unknown and the bar pulses at full width. */
  percent: number | null;
  label: string;
  detail?: string;
  className?: string;
}

/** A bar for long operations, with a label on the left and the detail and percentage on the right. */
export function ProgressBar({ percent, label, detail, className }: ProgressBarProps) {
  const value = percent === null ? null : Math.round(Math.min(100, Math.max(0, percent)));
  return (
    <div className={cn("flex w-full flex-col gap-1.5", className)}>
      <div className="flex items-baseline justify-between gap-3 text-sm">
        <span className="min-w-0 truncate text-foreground">{label}</span>
        <span className="shrink-0 tabular-nums text-muted-foreground">
          {detail}
          {detail !== undefined && value !== null ? " · " : ""}
          {value !== null ? `${value}%` : ""}
        </span>
      </div>
      <div
        role="progressbar"
        aria-label={label}
        aria-valuemin={value !== null ? 0 : undefined}
        aria-valuemax={value !== null ? 100 : undefined}
        aria-valuenow={value ?? undefined}
        className="h-2 w-full overflow-hidden rounded-full bg-muted"
      >
        <div
          className={cn(
            "h-full rounded-full bg-primary transition-[width] duration-300",
            value === null && "animate-pulse",
          )}
          style={{ width: `${value ?? 100}%` }}
        />
      </div>
    </div>
  );
}
