import { ChevronDown, ChevronRight, Download, Network, Play } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { describeError } from "../i18n/describeError";
import { formatCount, formatDateTime } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { sessionStore } from "../session/sessionStore";
import { Button } from "../ui/button";
import { Card, CardContent } from "../ui/card";
import { cn } from "../ui/cn";
import { Input, Select } from "../ui/form";
import { IconTile } from "../ui/icon-tile";
import { ProgressBar } from "../ui/progress-bar";
import { OwnerBadge } from "../groups/badges";
import type { ShareMap, ShareMapRow } from "./api";
import { AccessGrid } from "./AccessGrid";
import { buildAccessGrid } from "./accessGrid";
import { exportShareMap } from "./exportFlow";
import { GroupMembersRow } from "./GroupMembersRow";
import { ownerLabel, permissionLabel, shareTargetIdentity } from "./labels";
import { progressFigures } from "./progress";
import { filterShareRows, shareRowKey, shareRowOrder, type SortColumn } from "./shareMapRows";
import { mapArrival, shareMapStore, useShareMapStore } from "./shareMapStore";
import { useVirtualRows, type VirtualList } from "./VirtualRows";

export const FAILURES_LISTED = 20;
const ROW_HEIGHT = 49;
const MEMBERS_ESTIMATE = 160;

/** How many distinct libraries have a failed lookup. */
export function failedLibraryCount(map: ShareMap): number {
  return new Set(map.failures.map((f) => f.repoId)).size;
}

export function ShareMapView() {
  const { t } = useTranslation();
  const locale = useLocale();
  // Only what this part shows: the load's progress ticks redraw the progress
  // card alone, not the map below it.
  const s = useShareMapStore(
    useShallow((state) => ({
      map: state.map,
      mapMode: state.mapMode,
      loading: state.loading,
      error: state.error,
      target: state.target,
      permission: state.permission,
      query: state.query,
    })),
  );
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const { map, mapMode } = s;

  // The grid needs the shared groups' members: look them up whenever a map is shown as a grid.
  useEffect(() => {
    if (map !== null && mapMode === "grid") void shareMapStore.getState().resolve();
    // eslint-style dependency on the store action is not needed: it never changes.
  }, [map, mapMode]); // eslint-disable-line

  async function runExport() {
    setExporting(true);
    setExportError(null);
    const phase = sessionStore.getState().phase;
    const server =
      phase.kind === "connected"
        ? { profileName: phase.session.profileName, baseUrl: phase.session.baseUrl }
        : { profileName: "", baseUrl: "" };
    const error = await exportShareMap({ t, locale, server });
    setExportError(error);
    setExporting(false);
  }

  const filtered = useMemo(
    () => (map ? filterShareRows(map.rows, { target: s.target, permission: s.permission, query: s.query }) : []),
    [map, s.target, s.permission, s.query],
  );

  const busy = s.loading || exporting;

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="flex items-center gap-3">
          <IconTile variant="reports">
            <Network aria-hidden="true" />
          </IconTile>
          <div>
            <h2 className="text-xl font-semibold">{t("shareMap.heading")}</h2>
            <p className="text-sm text-muted-foreground">{t("shareMap.loadHint")}</p>
          </div>
        </div>
        <div className="flex items-center gap-2">
          <Button type="button" disabled={busy} onClick={() => void shareMapStore.getState().load()}>
            <Play aria-hidden="true" className="size-4" />
            {t("shareMap.loadButton")}
          </Button>
          {map && (
            <Button type="button" variant="outline" disabled={busy} onClick={() => void runExport()}>
              <Download aria-hidden="true" className="size-4" />
              {t("shareMap.exportButton")}
            </Button>
          )}
        </div>
      </div>
      {exportError !== null && (
        <p role="alert" className="rounded-md border border-destructive/30 bg-destructive/5 px-3 py-2 text-sm text-destructive">
          {t("shareMap.exportFailed")} {exportError}
        </p>
      )}
      {map && (
        <Switch
          label={t("shareMap.viewSwitch")}
          value={mapMode}
          options={[
            ["table", t("shareMap.viewTable")],
            ["grid", t("shareMap.viewGrid")],
          ]}
          onChange={(mode) => shareMapStore.getState().setMapMode(mode)}
        />
      )}
      {s.loading && <LoadProgress />}
      {s.error !== null && (
        <p role="alert" className="rounded-md border border-destructive/30 bg-destructive/5 px-3 py-2 text-sm text-destructive">
          {s.error}
        </p>
      )}
      {map && <MapBody map={map} filtered={filtered} exporting={exporting} />}
    </div>
  );
}

/** The running load's progress card: the only part that follows each tick. */
function LoadProgress() {
  const { t } = useTranslation();
  const { phaseKey, done, total } = useShareMapStore(
    useShallow((state) => ({ phaseKey: state.phaseKey, done: state.done, total: state.total })),
  );
  const { percent, fraction } = progressFigures(done, total);
  return (
    <Card>
      <CardContent className="pt-6">
        <ProgressBar
          percent={percent}
          label={t(phaseKey ?? "shareMap.libraries")}
          detail={fraction ?? t("shareMap.soFar", { done })}
        />
      </CardContent>
    </Card>
  );
}

function MapBody({ map, filtered, exporting }: { map: ShareMap; filtered: readonly ShareMapRow[]; exporting: boolean }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const s = useShareMapStore(
    useShallow((state) => ({
      loadedAt: state.loadedAt,
      target: state.target,
      permission: state.permission,
      query: state.query,
      resolving: state.resolving,
      mapMode: state.mapMode,
      setTarget: state.setTarget,
      setPermission: state.setPermission,
      setQuery: state.setQuery,
    })),
  );
  const failed = failedLibraryCount(map);

  // Its own layer: the loading card above it comes and goes with every load,
  // and the map then only moves, where it would otherwise be painted again
  // (a whole frame's work when the page is drawn in software).
  return (
    <div className="flex flex-col gap-4 will-change-transform">
      {map.failures.length > 0 && (
        <div role="alert" className="rounded-md border border-destructive/30 bg-destructive/5 px-3 py-2 text-sm text-destructive">
          <p className="font-medium">{t("shareMap.failures", { count: failed })}</p>
          <ul className="mt-1 list-disc pl-5">
            {map.failures.slice(0, FAILURES_LISTED).map((f, i) => (
              <li key={`${f.repoId}:${f.shareType}:${i}`}>
                {f.repoName} — {t(f.shareType === "user" ? "shareMap.failureUser" : "shareMap.failureGroup")} (
                {describeError(f.error)})
              </li>
            ))}
          </ul>
          {map.failures.length > FAILURES_LISTED && (
            <p className="mt-1">{t("shareMap.failuresMore", { count: map.failures.length - FAILURES_LISTED })}</p>
          )}
        </div>
      )}
      {map.truncated && (
        <p role="alert" className="rounded-md border border-status-warning/40 bg-status-warning-bg px-3 py-2 text-sm text-status-warning">
          {t("shareMap.truncated")}
        </p>
      )}
      <ShareMapSummary map={map} loadedAt={s.loadedAt} />
      <div className="flex flex-wrap items-end gap-3">
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{t("shareMap.filterTarget")}</span>
          <Select value={s.target} onChange={(e) => s.setTarget(e.target.value as typeof s.target)}>
            <option value="all">{t("shareMap.filterTargetAll")}</option>
            <option value="user">{t("shareMap.filterTargetUser")}</option>
            <option value="group">{t("shareMap.filterTargetGroup")}</option>
          </Select>
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{t("shareMap.filterPermission")}</span>
          <Select value={s.permission} onChange={(e) => s.setPermission(e.target.value as typeof s.permission)}>
            <option value="all">{t("shareMap.filterPermissionAll")}</option>
            <option value="admin">{permissionLabel("admin", t)}</option>
            <option value="rw">{permissionLabel("rw", t)}</option>
            <option value="r">{permissionLabel("r", t)}</option>
            <option value="other">{t("shareMap.filterPermissionOther")}</option>
          </Select>
        </label>
        <div className="min-w-56 flex-1">
          <Input
            aria-label={t("shareMap.search")}
            placeholder={t("shareMap.search")}
            value={s.query}
            onChange={(e) => s.setQuery(e.target.value)}
          />
        </div>
      </div>
      <p className="text-xs text-muted-foreground">{t("shareMap.scopeHint")}</p>
      {s.resolving !== null && (s.mapMode === "grid" || exporting) && (
        <p role="status" className="text-sm text-muted-foreground">
          {t("shareMap.gridResolving", { done: s.resolving.done, total: s.resolving.total })}
        </p>
      )}
      {map.rows.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          {t(map.failures.length > 0 ? "shareMap.emptyFailures" : "shareMap.empty")}
        </p>
      ) : filtered.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t("shareMap.noMatch")}</p>
      ) : s.mapMode === "grid" ? (
        <GridContent rows={filtered} locale={locale} />
      ) : (
        <ShareTable map={map} rows={filtered} />
      )}
    </div>
  );
}

function GridContent({ rows, locale }: { rows: readonly ShareMapRow[]; locale: string }) {
  const membersByGroup = useShareMapStore((state) => state.membersByGroup);
  const model = useMemo(() => buildAccessGrid(rows, membersByGroup, locale), [rows, membersByGroup, locale]);
  return <AccessGrid model={model} resolvedPeopleCount={model.people.length} />;
}

/** The summary's figures: distinct user and group targets, and libraries with a failed lookup. */
function summaryCounts(map: ShareMap): { userTargets: number; groupTargets: number; failed: number } {
  const users = new Set<string>();
  const groups = new Set<number>();
  const rows = map.rows;
  for (let i = 0; i < rows.length; i += 1) {
    const target = rows[i].target;
    if (target.kind === "user") users.add(target.email);
    else groups.add(target.id);
  }
  return { userTargets: users.size, groupTargets: groups.size, failed: failedLibraryCount(map) };
}

export function ShareMapSummary({ map, loadedAt }: { map: ShareMap; loadedAt: string | null }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const { userTargets, groupTargets, failed } = useMemo(() => summaryCounts(map), [map]);
  const when = loadedAt ? formatDateTime(loadedAt, locale) : null;
  return (
    <div className="flex flex-col gap-2">
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <StatCard label={t("shareMap.cardLibraries")} value={formatCount(map.librariesScanned, locale)} />
        <StatCard label={t("shareMap.cardShares")} value={formatCount(map.rows.length, locale)} />
        <StatCard label={t("shareMap.cardUserTargets")} value={formatCount(userTargets, locale)} />
        <StatCard label={t("shareMap.cardGroupTargets")} value={formatCount(groupTargets, locale)} />
      </div>
      {when !== null && (
        <p className="text-xs text-muted-foreground">
          {t("shareMap.refreshedAt", { when })}
          {failed > 0 && ` ${t("shareMap.stampFailures", { count: failed })}`}
        </p>
      )}
    </div>
  );
}

function StatCard({ label, value }: { label: string; value: string }) {
  return (
    <Card>
      <CardContent className="flex flex-col gap-1 pt-4 pb-4">
        <span className="text-xs font-medium uppercase text-muted-foreground">{label}</span>
        <span className="truncate font-mono text-2xl font-semibold tabular-nums">{value}</span>
      </CardContent>
    </Card>
  );
}

function Switch<V extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: V;
  options: [V, string][];
  onChange(value: V): void;
}) {
  return (
    <div role="group" aria-label={label} className="inline-flex w-fit rounded-md border border-border bg-card p-0.5">
      {options.map(([v, text]) => (
        <button
          key={v}
          type="button"
          aria-pressed={value === v}
          onClick={() => onChange(v)}
          className={cn(
            "rounded px-3 py-1.5 text-sm font-medium transition-colors",
            value === v ? "bg-primary text-primary-foreground" : "text-muted-foreground hover:bg-muted",
          )}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

export { Switch as PressedSwitch };

const sortColumns: [SortColumn, string][] = [
  ["library", "shareMap.colLibrary"],
  ["owner", "shareMap.colOwner"],
  ["target", "shareMap.colTarget"],
  ["permission", "shareMap.colPermission"],
];

function ShareTable({ map, rows }: { map: ShareMap; rows: readonly ShareMapRow[] }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const column = useShareMapStore((state) => state.column);
  const ascending = useShareMapStore((state) => state.ascending);
  const expanded = useShareMapStore((state) => state.expanded);
  const membersByGroup = useShareMapStore((state) => state.membersByGroup);
  const toggleSort = useShareMapStore((state) => state.toggleSort);
  const toggleExpanded = useShareMapStore((state) => state.toggleExpanded);
  const memberPages = useShareMapStore((state) => state.memberPages);
  const loadMemberPage = useShareMapStore((state) => state.loadMemberPage);

  const order = useMemo(() => shareRowOrder(rows, column, ascending, locale), [rows, column, ascending, locale]);

  // A row's key is made the first time it is asked for (to draw the row, or
  // to check whether its group is open) and kept for every order of the rows.
  const keyOf = useMemo(() => {
    const keys = new Array<string | undefined>(rows.length);
    return (index: number) => (keys[index] ??= shareRowKey(rows[index]));
  }, [rows]);

  // Per library: its user rows, and whether its user lookup failed; only an
  // open group's members need it, so it is built when first asked for.
  const byLibrary = useMemo(() => {
    let built: { users: Map<string, ShareMapRow[]>; userFailures: Set<string> } | null = null;
    return () => {
      if (built !== null) return built;
      const users = new Map<string, ShareMapRow[]>();
      for (const row of map.rows) {
        if (row.target.kind !== "user") continue;
        const list = users.get(row.repoId);
        if (list) list.push(row);
        else users.set(row.repoId, [row]);
      }
      const userFailures = new Set(map.failures.filter((f) => f.shareType === "user").map((f) => f.repoId));
      built = { users, userFailures };
      return built;
    };
  }, [map]);

  // The table's lines: each row in order, an open group followed by its
  // members. Lines are drawn from their index, so only the drawn ones cost
  // anything beyond their place.
  const lines = useMemo<VirtualList>(() => {
    const count = order.length;
    const openAt: number[] = [];
    if (expanded.size > 0) {
      for (let at = 0; at < count; at += 1) {
        const index = order[at];
        if (rows[index].target.kind === "group" && expanded.has(keyOf(index))) openAt.push(at);
      }
    }
    // Line → place in the order, and whether the line is a group's members.
    let placeOf = (line: number) => line;
    let isMembers = (_line: number) => false;
    if (openAt.length > 0) {
      const places = new Int32Array(count + openAt.length);
      const members = new Uint8Array(count + openAt.length);
      let line = 0;
      let open = 0;
      for (let at = 0; at < count; at += 1) {
        places[line] = at;
        line += 1;
        if (open < openAt.length && openAt[open] === at) {
          places[line] = at;
          members[line] = 1;
          line += 1;
          open += 1;
        }
      }
      placeOf = (line) => places[line];
      isMembers = (line) => members[line] === 1;
    }
    return {
      length: count + openAt.length,
      keyAt: (line) => {
        const key = keyOf(order[placeOf(line)]);
        return isMembers(line) ? `${key}#members` : key;
      },
      estimateAt: (line) => (isMembers(line) ? MEMBERS_ESTIMATE : ROW_HEIGHT),
      renderAt: (line, measure) => {
        const index = order[placeOf(line)];
        const row = rows[index];
        const key = keyOf(index);
        if (!isMembers(line) || row.target.kind !== "group") {
          const open = row.target.kind === "group" && expanded.has(key);
          return <MapRow row={row} rowKey={key} open={open} onToggle={toggleExpanded} />;
        }
        const groupId = row.target.id;
        const resolved = membersByGroup.get(groupId);
        const libraries = byLibrary();
        return (
          <GroupMembersRow
            rowRef={measure}
            groupId={groupId}
            permission={row.permission}
            directShares={libraries.users.get(row.repoId) ?? []}
            columnCount={4}
            directSharesUnknown={libraries.userFailures.has(row.repoId)}
            prefetched={resolved?.kind === "resolved" ? { members: resolved.members, truncated: resolved.truncated } : undefined}
            pages={{ state: memberPages.get(groupId), load: (page) => void loadMemberPage(groupId, page) }}
          />
        );
      },
    };
  }, [rows, order, keyOf, expanded, membersByGroup, byLibrary, toggleExpanded, memberPages, loadMemberPage]);

  const { containerRef, onScroll, body, clock, rendered } = useVirtualRows(lines, 4);
  usePaintTiming(containerRef, map);

  return (
    <Card>
      <div
        ref={containerRef}
        onScroll={onScroll}
        data-testid="share-map-table"
        data-rendered-rows={rendered}
        tabIndex={0}
        role="region"
        aria-label={t("shareMap.tableRegion")}
        className="relative max-h-[70vh] overflow-auto focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        <table className="w-full table-fixed text-sm">
          <colgroup>
            <col className="w-[30%]" />
            <col className="w-[22%]" />
            <col className="w-[28%]" />
            <col className="w-[20%]" />
          </colgroup>
          <thead className="sticky top-0 z-10 bg-card">
            <tr className="border-b border-border text-left text-xs uppercase text-muted-foreground">
              {sortColumns.map(([key, label]) => (
                <th key={key} className="px-4 py-2 font-medium">
                  <button
                    type="button"
                    aria-pressed={column === key}
                    onClick={() => toggleSort(key)}
                    className="uppercase hover:text-foreground"
                  >
                    {t(label)}
                    {column === key ? (ascending ? " ↑" : " ↓") : ""}
                  </button>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>{body}</tbody>
        </table>
        {clock}
      </div>
    </Card>
  );
}

function MapRow({
  row,
  rowKey,
  open,
  onToggle,
}: {
  row: ShareMapRow;
  rowKey: string;
  open: boolean;
  onToggle(key: string): void;
}) {
  const { t } = useTranslation();
  const identity = shareTargetIdentity(row.target);
  return (
    <tr className="h-[49px] border-b border-border" data-map-row={rowKey}>
      <td className="truncate px-4 py-2 font-medium" title={row.repoName}>
        {row.repoName}
      </td>
      <td className="truncate px-4 py-2 text-muted-foreground">{ownerLabel(row)}</td>
      <td className="px-4 py-1">
        {row.target.kind === "group" ? (
          <button
            type="button"
            aria-expanded={open}
            aria-label={`${t(open ? "shares.collapseGroup" : "shares.expandGroup")}: ${identity.label}`}
            onClick={() => onToggle(rowKey)}
            className="flex w-full min-w-0 items-center gap-1 rounded text-left hover:bg-muted"
          >
            {open ? <ChevronDown aria-hidden="true" className="size-4 shrink-0" /> : <ChevronRight aria-hidden="true" className="size-4 shrink-0" />}
            <OwnerBadge identity={identity} showKindLabel={false} />
          </button>
        ) : (
          <OwnerBadge identity={identity} />
        )}
      </td>
      <td className="truncate px-4 py-2">{permissionLabel(row.permission, t)}</td>
    </tr>
  );
}

/** Records on the table how long the newest map took from its arrival to its first painted frame. */
function usePaintTiming(ref: React.RefObject<HTMLDivElement | null>, map: ShareMap) {
  useEffect(() => {
    const arrived = mapArrival.at;
    if (arrived === null || mapArrival.map !== map) return;
    const frame = requestAnimationFrame(() => {
      ref.current?.setAttribute("data-paint-ms", String(Math.round(performance.now() - arrived)));
    });
    return () => cancelAnimationFrame(frame);
  }, [map, ref]);
}
