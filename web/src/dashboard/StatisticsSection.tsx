import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { formatBytes, formatCount, formatGb } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { cn } from "../ui/cn";
import { Button } from "../ui/button";
import { dashboardSeries, setProfileStatsRange, type DashboardSeries, type TrafficRow } from "./api";
import { ChartCard } from "./ChartCard";
import { LineChart } from "./LineChart";
import { StackedBarChart } from "./StackedBarChart";

export const STATS_RANGES = [7, 30, 90] as const;
export const CHART_COLORS = ["var(--brand-corporate)", "var(--brand-lyrastep)", "var(--brand-quorrin)"] as const;

const rowDate = (datetime: string) => datetime.slice(0, 10);
const upload = (r: TrafficRow) => r.webUp + r.syncUp + r.linkUp;
const download = (r: TrafficRow) => r.webDown + r.syncDown + r.linkDown;
const allZero = (values: number[]) => values.every((v) => v === 0);

/** The server's statistics over 7, 30 or 90 days, the choice kept on the profile. */
export function StatisticsSection({ initialRangeDays }: { initialRangeDays: number }) {
  const { t, i18n } = useTranslation();
  const locale = useLocale();
  // Seeded from the profile's stored range. The frame may learn that range
  // only after the tab is shown, so the input is followed until the
  // administrator picks a range; after that a change of the input is ignored.
  const [rangeDays, setRangeDays] = useState(initialRangeDays);
  const picked = useRef(false);
  useEffect(() => {
    if (!picked.current) setRangeDays(initialRangeDays);
  }, [initialRangeDays]);
  const [reply, setReply] = useState<DashboardSeries | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saveFailed, setSaveFailed] = useState(false);
  const generation = useRef(createGeneration());

  useEffect(() => {
    const gen = generation.current.next();
    dashboardSeries(rangeDays).then(
      (r) => {
        if (!generation.current.isCurrent(gen)) return;
        setReply(r);
        setError(null);
      },
      (e: unknown) => {
        if (!generation.current.isCurrent(gen)) return;
        setReply(null);
        setError(describeError(e));
      },
    );
  }, [rangeDays]);
  // Replies that arrive after the section is gone are dropped too.
  useEffect(() => () => generation.current.invalidate(), []);

  const pick = (days: number) => {
    picked.current = true;
    setRangeDays(days);
    setSaveFailed(false);
    setProfileStatsRange(days).catch(() => setSaveFailed(true));
  };

  const seriesError = (code: string | null): string | null => {
    if (code === null) return null;
    const key = `errors.${code}`;
    return i18n.exists(key) ? t(key, { detail: "" }) : code;
  };

  const count = (v: number) => formatCount(v, locale);
  const plain = (v: number) => String(v);
  const gb = (v: number) => formatGb(v, locale);
  const bytes = (v: number) => formatBytes(v, locale);

  const storage = reply?.storage.data ?? null;
  const active = reply?.activeUsers.data ?? null;
  const ops = reply?.fileOperations.data ?? null;
  const traffic = reply?.traffic.data ?? null;

  const storageValues = (storage ?? []).map((r) => r.totalStorage);
  const activeValues = (active ?? []).map((r) => r.count);
  const added = (ops ?? []).map((r) => r.added);
  const modified = (ops ?? []).map((r) => r.modified);
  const deleted = (ops ?? []).map((r) => r.deleted);
  const up = (traffic ?? []).map(upload);
  const down = (traffic ?? []).map(download);

  const opsTitle =
    ops && ops.length > 0
      ? `${t("dashboard.fileOperations")} · ${t("dashboard.visited")}: ${count(ops.reduce((s, r) => s + r.visited, 0))}`
      : t("dashboard.fileOperations");

  return (
    <section className="flex flex-col gap-3" aria-label={t("dashboard.statistics")}>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h2 className="text-base font-semibold">{t("dashboard.statistics")}</h2>
        <div className="flex flex-col items-end gap-1">
          <div className="flex gap-1" role="group">
            {STATS_RANGES.map((days) => (
              <Button
                key={days}
                size="sm"
                variant={days === rangeDays ? "default" : "outline"}
                aria-pressed={days === rangeDays}
                className={cn(days === rangeDays && "font-semibold")}
                onClick={() => pick(days)}
              >
                {t("dashboard.rangeDays", { days })}
              </Button>
            ))}
          </div>
          {saveFailed ? <p className="text-xs text-status-warning">{t("dashboard.rangeSaveFailed")}</p> : null}
        </div>
      </div>
      {error !== null ? (
        <p role="alert" className="text-sm text-destructive">
          {`${t("dashboard.seriesError")} ${error}`}
        </p>
      ) : null}
      <div className="grid gap-4 lg:grid-cols-2">
        <ChartCard
          title={t("dashboard.storageGrowth")}
          isEmpty={storage === null || allZero(storageValues)}
          error={seriesError(reply?.storage.error ?? null)}
          table={{
            head: [t("dashboard.date"), t("dashboard.storage")],
            rows: (storage ?? []).map((r) => [rowDate(r.datetime), gb(r.totalStorage)]),
          }}
        >
          <LineChart
            labels={(storage ?? []).map((r) => rowDate(r.datetime))}
            values={storageValues}
            color={CHART_COLORS[0]}
            fill
            baseline="fit"
            formatValue={gb}
          />
        </ChartCard>
        <ChartCard
          title={t("dashboard.activeUsers")}
          isEmpty={active === null || allZero(activeValues)}
          error={seriesError(reply?.activeUsers.error ?? null)}
          table={{
            head: [t("dashboard.date"), t("dashboard.value")],
            rows: (active ?? []).map((r) => [rowDate(r.datetime), plain(r.count)]),
          }}
        >
          <LineChart
            labels={(active ?? []).map((r) => rowDate(r.datetime))}
            values={activeValues}
            color={CHART_COLORS[0]}
            baseline="zero"
            formatValue={plain}
          />
        </ChartCard>
        <ChartCard
          title={opsTitle}
          legend={[
            { label: t("dashboard.added"), color: CHART_COLORS[0] },
            { label: t("dashboard.modified"), color: CHART_COLORS[1] },
            { label: t("dashboard.deleted"), color: CHART_COLORS[2] },
          ]}
          isEmpty={ops === null || allZero([...added, ...modified, ...deleted])}
          error={seriesError(reply?.fileOperations.error ?? null)}
          table={{
            head: [t("dashboard.date"), t("dashboard.added"), t("dashboard.modified"), t("dashboard.deleted")],
            rows: (ops ?? []).map((r) => [rowDate(r.datetime), plain(r.added), plain(r.modified), plain(r.deleted)]),
          }}
        >
          <StackedBarChart
            labels={(ops ?? []).map((r) => rowDate(r.datetime))}
            series={[
              { label: t("dashboard.added"), color: CHART_COLORS[0], values: added },
              { label: t("dashboard.modified"), color: CHART_COLORS[1], values: modified },
              { label: t("dashboard.deleted"), color: CHART_COLORS[2], values: deleted },
            ]}
            formatValue={plain}
          />
        </ChartCard>
        <ChartCard
          title={t("dashboard.traffic")}
          legend={[
            { label: t("dashboard.upload"), color: CHART_COLORS[0] },
            { label: t("dashboard.download"), color: CHART_COLORS[1] },
          ]}
          isEmpty={traffic === null || allZero([...up, ...down])}
          error={seriesError(reply?.traffic.error ?? null)}
          table={{
            head: [t("dashboard.date"), t("dashboard.upload"), t("dashboard.download")],
            rows: (traffic ?? []).map((r) => [rowDate(r.datetime), bytes(upload(r)), bytes(download(r))]),
          }}
        >
          <StackedBarChart
            labels={(traffic ?? []).map((r) => rowDate(r.datetime))}
            series={[
              { label: t("dashboard.upload"), color: CHART_COLORS[0], values: up },
              { label: t("dashboard.download"), color: CHART_COLORS[1], values: down },
            ]}
            formatValue={bytes}
            extraTooltip={(i) => {
              const r = traffic?.[i];
              if (!r) return null;
              return `web ${bytes(r.webUp + r.webDown)} · sync ${bytes(r.syncUp + r.syncDown)} · link ${bytes(r.linkUp + r.linkDown)}`;
            }}
          />
        </ChartCard>
      </div>
    </section>
  );
}
