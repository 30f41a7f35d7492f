import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";

export interface LegendEntry {
  label: string;
  color: string;
}

export interface ChartTable {
  head: string[];
  rows: string[][];
}

export interface ChartCardProps {
  title: string;
  legend?: LegendEntry[];
  isEmpty: boolean;
  error: string | null;
  table: ChartTable;
  children: ReactNode;
}

/** One chart with a switch to its table; an error, then emptiness, take its place. */
export function ChartCard({ title, legend, isEmpty, error, table, children }: ChartCardProps) {
  const { t } = useTranslation();
  const [showTable, setShowTable] = useState(false);
  const drawable = error === null && !isEmpty;

  let body: ReactNode;
  if (error !== null) {
    body = (
      <div className="rounded-md border border-destructive bg-status-error-bg px-3 py-2 text-sm text-status-error">{error}</div>
    );
  } else if (isEmpty) {
    body = <p className="py-8 text-center text-sm text-muted-foreground">{t("dashboard.noSeriesData")}</p>;
  } else if (showTable) {
    body = (
      <div
        tabIndex={0}
        role="region"
        aria-label={t("dashboard.tableRegion", { title })}
        className="max-h-[14rem] overflow-y-auto focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        <table className="w-full font-mono text-xs tabular-nums">
          <thead className="sticky top-0 bg-card">
            <tr>
              {table.head.map((h) => (
                <th key={h} className="px-2 py-1 text-left font-medium text-muted-foreground">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {table.rows.map((row, i) => (
              <tr key={i} className="border-t border-border">
                {row.map((cell, j) => (
                  <td key={j} className="px-2 py-1">
                    {cell}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );
  } else {
    body = (
      <>
        {children}
        {legend && legend.length > 1 ? (
          <ul className="mt-3 flex flex-wrap gap-x-4 gap-y-1 text-xs text-muted-foreground" data-part="legend">
            {legend.map((entry) => (
              <li key={entry.label} className="flex items-center gap-1.5">
                <span className="inline-block size-2.5 rounded-sm" style={{ background: entry.color }} />
                {entry.label}
              </li>
            ))}
          </ul>
        ) : null}
      </>
    );
  }

  return (
    <Card data-chart-card={title}>
      <CardHeader className="flex flex-row items-center justify-between gap-2 pb-3">
        <h3 className="text-sm font-semibold">{title}</h3>
        {drawable ? (
          <Button variant="outline" size="sm" onClick={() => setShowTable((v) => !v)}>
            {showTable ? t("dashboard.chartView") : t("dashboard.tableView")}
          </Button>
        ) : null}
      </CardHeader>
      <CardContent>{body}</CardContent>
    </Card>
  );
}
