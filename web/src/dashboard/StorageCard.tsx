import { HardDrive } from "lucide-react";
import { useTranslation } from "react-i18next";
import { capacityUsage, formatGb } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { Card } from "../ui/card";
import { cn } from "../ui/cn";

export interface StorageCardProps {
  usedBytes: number | null;
  capacityBytes: number | null;
}

/** The storage in use against the disk capacity configured on the profile. */
export function StorageCard({ usedBytes, capacityBytes }: StorageCardProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const usage = usedBytes === null ? null : capacityUsage(usedBytes, capacityBytes);
  const rounded = usage ? Math.round(usage.rawPercent) : 0;

  return (
    <Card className="flex items-start gap-3 p-4" data-stat="storage">
      <div className="inline-flex size-9 shrink-0 items-center justify-center rounded-lg bg-[var(--brand-corporate-soft)] text-[var(--brand-corporate)] [&>svg]:size-4">
        <HardDrive />
      </div>
      <div className="min-w-0 flex-1">
        <div className="text-xs font-medium uppercase tracking-[0.03em] text-muted-foreground">{t("dashboard.storage")}</div>
        <div className="truncate font-mono text-2xl font-bold tabular-nums" data-part="value">
          {usedBytes === null ? t("dashboard.unknown") : formatGb(usedBytes, locale)}
        </div>
        {usage === null || capacityBytes === null ? (
          <p className="text-xs text-muted-foreground">{t("dashboard.capacityUnset")}</p>
        ) : (
          <div className="mt-2 flex flex-col gap-1">
            <div
              role="progressbar"
              aria-label={t("dashboard.storage")}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={rounded}
              className="h-1.5 w-full overflow-hidden rounded-full bg-muted"
            >
              <div
                data-part="fill"
                data-over={usage.overCapacity ? "true" : "false"}
                className={cn("h-full rounded-full", usage.overCapacity ? "bg-status-error" : "bg-[var(--brand-corporate)]")}
                style={{ width: `${usage.percent}%` }}
              />
            </div>
            <p className={cn("text-xs", usage.overCapacity ? "text-status-error" : "text-muted-foreground")}>
              {usage.overCapacity
                ? t("dashboard.overCapacity", { percent: rounded })
                : `${rounded}% · ${t("dashboard.capacityOf", { total: formatGb(capacityBytes, locale) })}`}
            </p>
          </div>
        )}
      </div>
    </Card>
  );
}
