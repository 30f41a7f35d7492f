import { RefreshCw, UserMinus } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { useLocale } from "../lib/useLocale";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { cn } from "../ui/cn";
import { Input } from "../ui/form";
import { removeUserFromGroup } from "../users/api";
import { revokeLibraryShare, type AccessPath, type UserAccess } from "./api";
import { AccessIcon } from "./AccessIcon";
import {
  badgeText,
  filterAccessRows,
  pathText,
  rowAppearance,
  severActionFor,
  toneSummary,
  unreachedLibraries,
  useAllLibraries,
  type AccessRowData,
  type SeverAction,
} from "./accessPanel";
import { toneBadgeClass, toneFillClass, type AccessTone } from "./tones";
import { PanelScope } from "../ui/panel-scope";

export interface AccessPanelProps {
  email: string;
  name: string;
  data: UserAccess;
  loading: boolean;
  error: string | null;
  onReload(): Promise<void> | void;
}

interface PendingSever {
  action: Exclude<SeverAction, { kind: "none" }>;
  repoId: string;
  libraryName: string;
}

const summaryKeys: Record<AccessTone, string> = {
  full: "access.summaryFull",
  readOnly: "access.summaryReadOnly",
  none: "access.summaryNone",
  unknown: "access.summaryUnknown",
};

function Alert({ text }: { text: string }) {
  return (
    <p role="alert" className="rounded-md border border-destructive/30 bg-destructive/5 px-3 py-2 text-sm text-destructive">
      {text}
    </p>
  );
}

/** One account's reachable libraries, how it reaches each, and severing a path. */
export function AccessPanel({ email, name, data, loading, error, onReload }: AccessPanelProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const [showAll, setShowAll] = useState(false);
  const [tone, setTone] = useState<AccessTone | null>(null);
  const [search, setSearch] = useState("");
  const [pending, setPending] = useState<PendingSever | null>(null);
  const [busy, setBusy] = useState(false);
  const [severError, setSeverError] = useState<string | null>(null);
  const all = useAllLibraries(showAll);

  const rows = useMemo<AccessRowData[]>(() => {
    const reached: AccessRowData[] = data.libraries.map((l) => ({ ...l }));
    return showAll ? [...reached, ...unreachedLibraries(all.libraries, data.libraries, locale)] : reached;
  }, [data.libraries, showAll, all.libraries, locale]);
  const summary = useMemo(() => toneSummary(rows.map((r) => rowAppearance(r).tone)), [rows]);
  const shown = useMemo(() => filterAccessRows(rows, tone, search, locale), [rows, tone, search, locale]);

  async function sever(p: PendingSever) {
    setPending(null);
    setBusy(true);
    setSeverError(null);
    try {
      if (p.action.kind === "revokeShare") {
        await revokeLibraryShare(p.repoId, { kind: "user", email, name });
      } else {
        await removeUserFromGroup(p.action.groupId, email, false);
      }
    } catch (err) {
      setSeverError(describeError(err));
      setBusy(false);
      return;
    }
    try {
      await onReload();
    } finally {
      setBusy(false);
    }
  }

  if (pending) {
    return (
      <PanelScope onCancel={() => setPending(null)} busy={busy}>
      <Card role="dialog" aria-label={t("access.severTitle")} data-testid="access-panel" className="border-destructive/50">
        <CardHeader>
          <h2 className="flex items-center gap-2 text-lg font-semibold text-destructive">
            <UserMinus aria-hidden="true" className="size-5" />
            {t("access.severTitle")}
          </h2>
        </CardHeader>
        <CardContent className="flex flex-col gap-3">
          <p className="font-semibold">{pending.libraryName}</p>
          <p className="text-sm">
            {pending.action.kind === "revokeShare"
              ? t("access.confirmRevokeShare")
              : t("access.confirmLeaveGroup", { group: pending.action.groupName })}
          </p>
          <div className="flex gap-2">
            <Button type="button" variant="destructive" disabled={busy} onClick={() => void sever(pending)}>
              {t("access.confirmYes")}
            </Button>
            <Button type="button" variant="ghost" disabled={busy} onClick={() => setPending(null)}>
              {t("access.cancel")}
            </Button>
          </div>
        </CardContent>
      </Card>
      </PanelScope>
    );
  }

  const noErrors =
    error === null &&
    data.ownedError === null &&
    data.besharedError === null &&
    data.groupsError === null &&
    data.permissionLookupError === null &&
    data.groupErrors.length === 0;
  const filtering = tone !== null || search.trim() !== "";

  return (
    <Card data-testid="access-panel">
      <CardHeader className="flex flex-row flex-wrap items-center justify-between gap-3">
        <div>
          <h3 className="text-lg font-semibold">{t("access.heading")}</h3>
          <p className="text-sm text-muted-foreground">{t("access.libraryCount", { count: data.libraries.length })}</p>
        </div>
        <div className="flex items-center gap-2">
          <Button
            type="button"
            variant="outline"
            size="sm"
            aria-pressed={showAll}
            disabled={all.loading}
            className={cn(showAll && "border-primary bg-primary/10 text-primary")}
            onClick={() => {
              if (showAll) {
                setSearch("");
                setTone(null);
              }
              setShowAll(!showAll);
            }}
          >
            {t("access.showAllLibraries")}
          </Button>
          <Button type="button" variant="ghost" size="sm" disabled={loading} onClick={() => void onReload()}>
            <RefreshCw aria-hidden="true" className="size-4" />
            {t("access.reload")}
          </Button>
        </div>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {summary.length > 0 && (
          <div className="flex flex-col gap-2">
            <div className="flex h-2 w-full overflow-hidden rounded-full bg-muted" aria-hidden="true">
              {summary.map((s) => (
                <div key={s.tone} className={toneFillClass[s.tone]} style={{ width: `${s.percent}%` }} />
              ))}
            </div>
            <div className="flex flex-wrap gap-2">
              {summary.map((s) => (
                <button
                  key={s.tone}
                  type="button"
                  aria-pressed={tone === s.tone}
                  data-tone={s.tone}
                  onClick={() => setTone(tone === s.tone ? null : s.tone)}
                  className={cn(
                    "flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs",
                    tone === s.tone ? "border-primary bg-primary/10" : "border-border hover:bg-muted",
                  )}
                >
                  <span aria-hidden="true" className={cn("size-2 rounded-full", toneFillClass[s.tone])} />
                  <span className="font-semibold tabular-nums">{s.count}</span>
                  {t(summaryKeys[s.tone])}
                </button>
              ))}
            </div>
          </div>
        )}
        {showAll && (
          <Input
            aria-label={t("access.searchLibraries")}
            placeholder={t("access.searchLibraries")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        )}
        {error !== null && <Alert text={error} />}
        {severError !== null && <Alert text={severError} />}
        {data.ownedError && <Alert text={t("access.ownedError", { detail: describeError(data.ownedError) })} />}
        {data.besharedError && <Alert text={t("access.besharedError", { detail: describeError(data.besharedError) })} />}
        {data.groupsError && <Alert text={t("access.groupsError", { detail: describeError(data.groupsError) })} />}
        {data.groupErrors.map((g) => (
          <Alert key={g.groupId} text={t("access.groupError", { group: g.groupName, detail: describeError(g.error) })} />
        ))}
        {data.permissionLookupError && (
          <Alert text={t("access.permissionLookupError", { detail: describeError(data.permissionLookupError) })} />
        )}
        {all.error !== null && <Alert text={t("access.allLibrariesError", { detail: all.error })} />}
        {all.truncated && (
          <p role="alert" className="rounded-md border border-status-warning/40 bg-status-warning-bg px-3 py-2 text-sm text-status-warning">
            {t("access.allLibrariesTruncated")}
          </p>
        )}
        {all.loading && <p role="status" className="text-sm text-muted-foreground">{t("access.allLibrariesLoading")}</p>}
        {loading && <p role="status" className="text-sm text-muted-foreground">{t("access.loading")}</p>}
        {!loading && !all.loading && noErrors && data.libraries.length === 0 && (
          <p className="text-sm text-muted-foreground">{t("access.empty")}</p>
        )}
        {filtering && shown.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t("access.noFilterMatches")}</p>
        ) : (
          <ul className="flex flex-col divide-y divide-border">
            {shown.map((row) => (
              <AccessRow
                key={row.repoId}
                row={row}
                busy={busy}
                onSever={(action) => setPending({ action, repoId: row.repoId, libraryName: row.name })}
              />
            ))}
          </ul>
        )}
        <p className="text-xs text-muted-foreground">{t("access.publicSharesNotShown")}</p>
      </CardContent>
    </Card>
  );
}

function pathKeys(paths: readonly AccessPath[]): string[] {
  return paths.map((p, i) => (p.kind === "viaGroup" ? `viaGroup:${p.groupId}:${i}` : `${p.kind}:${i}`));
}

function AccessRow({
  row,
  busy,
  onSever,
}: {
  row: AccessRowData;
  busy: boolean;
  onSever(action: Exclude<SeverAction, { kind: "none" }>): void;
}) {
  const { t } = useTranslation();
  const appearance = rowAppearance(row);
  const keys = pathKeys(row.paths);
  return (
    <li className="flex gap-3 py-3" data-access-row={row.repoId} data-tone={appearance.tone}>
      <span aria-hidden="true" className={cn("w-1 shrink-0 rounded-full", toneFillClass[appearance.tone])} />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <div className="min-w-0">
            <div className="truncate font-medium">{row.name}</div>
            <div className="truncate text-xs text-muted-foreground">{row.ownerName}</div>
          </div>
          <span
            title={appearance.uncertain ? t("access.uncertainHint") : undefined}
            className={cn(
              "inline-flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium",
              toneBadgeClass[appearance.tone],
            )}
          >
            <AccessIcon kind={appearance.iconKind} />
            {badgeText(row.strongest, t)}
            {appearance.uncertain && <span>?</span>}
          </span>
        </div>
        {row.paths.map((path, i) => {
          const action = severActionFor(path);
          return (
            <div key={keys[i]} className="flex flex-wrap items-center justify-between gap-2 text-sm">
              <span>{pathText(path, t)}</span>
              {action.kind === "none" ? (
                <span className="text-xs text-muted-foreground">{t(action.reasonKey)}</span>
              ) : (
                <Button type="button" variant="ghost" size="sm" disabled={busy} onClick={() => onSever(action)}>
                  {t("access.sever")}
                </Button>
              )}
            </div>
          );
        })}
      </div>
    </li>
  );
}
