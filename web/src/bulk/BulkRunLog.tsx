import { ScrollText } from "lucide-react";
import { Fragment, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { describeError } from "../i18n/describeError";
import { formatDateTime } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { cn } from "../ui/cn";
import { StepLabel } from "./PlanView";
import { createRunLogStore, MAY_HAVE_RUN, pageCount, shownStepStatuses, type StepEntry } from "./runLogStore";

const KIND_KEYS: Record<string, string> = {
  offboarding: "bulk.kindOffboarding",
  onboarding: "bulk.kindOnboarding",
};

const STATUS_LOOK: Record<string, { key: string; className: string }> = {
  running: { key: "bulk.statusRunning", className: "text-muted-foreground" },
  completed: { key: "bulk.statusCompleted", className: "text-status-active" },
  completedWithFailures: { key: "bulk.statusCompletedWithFailures", className: "text-status-error" },
  interrupted: { key: "bulk.statusInterrupted", className: "text-status-error" },
};

const STEP_STATUS_LOOK: Record<string, { key: string; className: string }> = {
  failed: { key: "bulk.stepFailed", className: "text-status-error" },
  done: { key: "bulk.stepDone", className: "text-status-active" },
  pending: { key: "bulk.stepPending", className: "text-muted-foreground" },
  [MAY_HAVE_RUN]: { key: "bulk.stepMayHaveRun", className: "text-status-warning" },
};

/** The server tab's card of bulk runs, ten at a time, newest first. */
export function BulkRunLog() {
  const { t } = useTranslation();
  const locale = useLocale();
  const [store] = useState(createRunLogStore);
  const { page, reply, loading, error, open, steps } = useStore(store);
  useEffect(() => {
    void store.getState().loadPage(1);
  }, [store]);
  const pages = pageCount(reply);
  const runs = reply?.runs ?? [];

  let content;
  if (loading)
    content = (
      <div role="status" aria-busy="true" aria-label={t("bulk.loading")} className="flex flex-col gap-2">
        {[0, 1, 2].map((i) => (
          <div key={i} className="h-8 w-full animate-pulse rounded-md bg-muted" />
        ))}
      </div>
    );
  else if (error) content = <p className="text-sm text-status-error">{error}</p>;
  else if (runs.length === 0)
    content = (
      <div className="flex flex-col items-center gap-3 py-6 text-sm text-muted-foreground">
        <span className="inline-flex size-12 items-center justify-center rounded-full bg-muted">
          <ScrollText aria-hidden="true" className="size-5" />
        </span>
        {t("bulk.logEmpty")}
      </div>
    );
  else
    content = (
      <table className="w-full text-sm">
        <thead>
          <tr className="text-left text-muted-foreground">
            <th className="py-2 font-medium">{t("bulk.logColStarted")}</th>
            <th className="py-2 font-medium">{t("bulk.logColKind")}</th>
            <th className="py-2 font-medium">{t("bulk.logColTarget")}</th>
            <th className="py-2 font-medium">{t("bulk.logColStatus")}</th>
            <th className="py-2 font-medium">{t("bulk.logColSteps")}</th>
            <th className="py-2">
              <span className="sr-only">{t("bulk.logColActions")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {runs.map((run) => {
            const status = STATUS_LOOK[run.status];
            const isOpen = open.has(run.id);
            return (
              <Fragment key={run.id}>
                <tr className="border-t border-border align-top">
                  <td className="py-2 tabular-nums">{formatDateTime(run.startedAt, locale) ?? "—"}</td>
                  <td className="py-2">{KIND_KEYS[run.kind] ? t(KIND_KEYS[run.kind]) : run.kind}</td>
                  <td className="py-2">
                    <div>{run.targetLabel}</div>
                    <div className="font-mono text-xs text-muted-foreground">{run.targetEmail}</div>
                  </td>
                  <td className={cn("py-2", status ? status.className : "text-foreground")}>
                    {status ? t(status.key) : run.status}
                  </td>
                  <td className="py-2">
                    {t("bulk.stepTotal", { count: run.stepTotal })}
                    {run.stepFailed > 0 && (
                      <>
                        {" / "}
                        {t("bulk.failedTotal", { count: run.stepFailed })}
                      </>
                    )}
                  </td>
                  <td className="py-2 text-right">
                    <Button type="button" variant="ghost" size="sm" onClick={() => void store.getState().toggle(run.id)}>
                      {isOpen ? t("bulk.logCollapse") : t("bulk.logExpand")}
                    </Button>
                  </td>
                </tr>
                {isOpen && (
                  <tr>
                    <td colSpan={6} className="bg-muted px-3 py-2">
                      <BulkRunStepList entry={steps.get(run.id)} runStatus={run.status} />
                    </td>
                  </tr>
                )}
              </Fragment>
            );
          })}
        </tbody>
      </table>
    );

  return (
    <Card>
      <CardHeader>
        <h2 className="text-base font-semibold">{t("bulk.logTitle")}</h2>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {content}
        <div className="flex items-center justify-end gap-2 text-sm">
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={page <= 1 || loading}
            onClick={() => void store.getState().loadPage(page - 1)}
          >
            {t("dashboard.prevPage")}
          </Button>
          <span>{t("links.pageOf", { page, pages })}</span>
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={page >= pages || loading}
            onClick={() => void store.getState().loadPage(page + 1)}
          >
            {t("dashboard.nextPage")}
          </Button>
        </div>
        <p className="text-xs text-muted-foreground">{t("bulk.logKeptForever")}</p>
      </CardContent>
    </Card>
  );
}

export function BulkRunStepList({ entry, runStatus }: { entry: StepEntry | undefined; runStatus?: string }) {
  const { t } = useTranslation();
  if (entry === undefined || entry === "loading")
    return <p role="status" className="text-xs text-muted-foreground">{t("bulk.loading")}</p>;
  if (!Array.isArray(entry))
    return (
      <p role="alert" className="text-sm text-status-error">
        {entry.error}
      </p>
    );
  const statuses = shownStepStatuses(entry, runStatus);
  return (
    <ul className="flex flex-col gap-1 text-sm">
      {entry.map((record, i) => {
        const status = statuses[i];
        const look = STEP_STATUS_LOOK[status];
        return (
          <li key={record.seq} className="flex flex-wrap items-baseline justify-between gap-x-3">
            <span>{record.step ? <StepLabel step={record.step} /> : record.kind}</span>
            <span className={look ? look.className : "text-muted-foreground"}>{look ? t(look.key) : status}</span>
            {record.error && <span className="w-full text-status-error">{describeError(record.error)}</span>}
          </li>
        );
      })}
    </ul>
  );
}
