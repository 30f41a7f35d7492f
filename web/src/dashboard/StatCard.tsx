import type { ReactNode } from "react";
import { Card } from "../ui/card";

export interface StatCardProps {
  icon: ReactNode;
  label: string;
  value: string;
  hint?: string;
}

/** One figure: an icon badge, a small-capitals label, the value, an optional hint. */
export function StatCard({ icon, label, value, hint }: StatCardProps) {
  return (
    <Card className="flex items-start gap-3 p-4" data-stat={label}>
      <div className="inline-flex size-9 shrink-0 items-center justify-center rounded-lg bg-[var(--brand-corporate-soft)] text-[var(--brand-corporate)] [&>svg]:size-4">
        {icon}
      </div>
      <div className="min-w-0 flex-1">
        <div className="text-xs font-medium uppercase tracking-[0.03em] text-muted-foreground">{label}</div>
        <div className="truncate font-mono text-2xl font-bold tabular-nums" data-part="value" title={value}>
          {value}
        </div>
        {hint ? <div className="text-xs text-muted-foreground">{hint}</div> : null}
      </div>
    </Card>
  );
}
