import { Ban, ChevronDown, ChevronRight } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { OwnerBadge } from "../groups/badges";
import type { Library } from "../libraries/api";
import { describeError, type ErrorRecord } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { useLocale } from "../lib/useLocale";
import { Card, CardContent, CardHeader } from "../ui/card";
import { cn } from "../ui/cn";
import { ConfirmPanel } from "../ui/confirm-panel";
import { showToast } from "../ui/toast-store";
import { ErrorLine } from "../users/parts";
import {
  listLibraryShares,
  revokeLibraryShare,
  updateLibraryShare,
  type LibraryShare,
  type ShareTarget,
} from "./api";
import { AccessIcon } from "./AccessIcon";
import { GroupMembersRow } from "./GroupMembersRow";
import { permissionLabel } from "./labels";
import { buildShareRows, countShareLevels, type ShareRow } from "./shareRows";
import { permissionAppearance, shareLevels, toneBadgeClass, type ShareLevel } from "./tones";

export interface ShareMatrixProps {
  library: Library;
  /** The detail page has a panel open or an action of its own running. */
  disabled?: boolean;
  /** True when a change or revoke starts, false when it ends. */
  onBusyChange?: (busy: boolean) => void;
}

/** The "Access" card of a library: who reaches it, at which level, with change and revoke. */
export function ShareMatrix({ library, disabled = false, onBusyChange }: ShareMatrixProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const generation = useRef(createGeneration()).current;
  const [users, setUsers] = useState<LibraryShare[]>([]);
  const [groups, setGroups] = useState<LibraryShare[]>([]);
  const [usersError, setUsersError] = useState<ErrorRecord | null>(null);
  const [groupsError, setGroupsError] = useState<ErrorRecord | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadOk, setLoadOk] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const [candidate, setCandidate] = useState<ShareRow | null>(null);
  const [revokedName, setRevokedName] = useState<string | null>(null);
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const busyChange = useRef(onBusyChange);
  busyChange.current = onBusyChange;

  const repoId = library.id;
  const load = useCallback(async () => {
    const gen = generation.next();
    setLoading(true);
    setActionError(null);
    try {
      const reply = await listLibraryShares(repoId);
      if (!generation.isCurrent(gen)) return;
      setUsers(reply.users);
      setGroups(reply.groups);
      setUsersError(reply.usersError);
      setGroupsError(reply.groupsError);
      setLoadOk(true);
    } catch (err) {
      if (!generation.isCurrent(gen)) return;
      setUsers([]);
      setGroups([]);
      setUsersError(null);
      setGroupsError(null);
      setLoadOk(false);
      setActionError(describeError(err));
    } finally {
      if (generation.isCurrent(gen)) setLoading(false);
    }
  }, [repoId, generation]);

  // A transfer without kept shares drops them on the server: reload when the owner changes too.
  useEffect(() => {
    void load();
  }, [load, library.owner]);
  useEffect(() => () => generation.invalidate(), [generation]);

  const rows = useMemo(() => buildShareRows(library, users, groups, locale), [library, users, groups, locale]);
  const counts = useMemo(() => countShareLevels(rows), [rows]);
  const busy = disabled || busyKey !== null;

  /** Marks the row busy around `action`; rethrows so the caller decides where the error goes. */
  async function busySequence(row: ShareRow, action: () => Promise<unknown>) {
    setBusyKey(row.key);
    busyChange.current?.(true);
    try {
      await action();
    } finally {
      setBusyKey(null);
      busyChange.current?.(false);
    }
  }

  async function changeLevel(row: ShareRow, level: ShareLevel) {
    const target = row.target as ShareTarget;
    const previous = row.permission as string;
    setRevokedName(null);
    setActionError(null);
    try {
      await busySequence(row, () => updateLibraryShare(repoId, target, level));
    } catch (err) {
      setActionError(describeError(err));
      return;
    }
    const values = { name: row.identity.label, level: permissionLabel(level, t) };
    showToast(t(row.kind === "group" ? "feedback.permissionChangedGroup" : "feedback.permissionChanged", values), {
      undoneMessage: t("feedback.permissionRestored", { name: row.identity.label, level: permissionLabel(previous, t) }),
      run: async () => {
        await busySequence(row, () => updateLibraryShare(repoId, target, previous));
        void load();
      },
    });
    void load();
  }

  async function revoke(row: ShareRow) {
    setCandidate(null);
    setActionError(null);
    try {
      await busySequence(row, () => revokeLibraryShare(repoId, row.target as ShareTarget));
    } catch (err) {
      setActionError(describeError(err));
      return;
    }
    setRevokedName(row.identity.label);
    void load();
  }

  function toggle(key: string) {
    setOpen((old) => {
      const next = new Set(old);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  }

  const directShares = users;
  const showEmpty = !loading && loadOk && users.length === 0 && groups.length === 0 && !usersError && !groupsError;

  return (
    <Card data-testid="share-matrix">
      <CardHeader>
        <h3 className="text-lg font-semibold">{t("shares.matrixHeading")}</h3>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {candidate ? (
          <ConfirmPanel
            icon={<Ban aria-hidden="true" className="size-5" />}
            title={t("shares.revokeTitle")}
            message={
              <>
                <strong className="block">{candidate.identity.label}</strong>
                {t("shares.revokeWarning")}
              </>
            }
            extra={t("shares.revokeIrreversible")}
            confirmLabel={t("shares.revokeConfirm")}
            cancelLabel={t("shares.cancel")}
            busy={busy}
            onConfirm={() => void revoke(candidate)}
            onCancel={() => setCandidate(null)}
          />
        ) : (
          <>
            <div className="flex flex-col gap-1 text-xs text-muted-foreground">
              <p>{t("shares.rootOnlyHint")}</p>
              <p>{t("shares.publicSharesNotShown")}</p>
              <p>{t("shares.noCreateHint")}</p>
            </div>
            <ErrorLine message={actionError} />
            {usersError && <ErrorLine message={`${t("shares.usersMissing")} ${describeError(usersError)}`} />}
            {groupsError && <ErrorLine message={`${t("shares.groupsMissing")} ${describeError(groupsError)}`} />}
            {revokedName !== null && (
              <p role="status" className="text-sm text-status-active">
                {t("shares.revoked", { name: revokedName })}
              </p>
            )}
            {loading ? (
              <p role="status" className="text-sm text-muted-foreground">{t("shares.loading")}</p>
            ) : (
              <div className="overflow-x-auto">
                <table className="w-full text-sm">
                  <thead>
                    <tr className="border-b border-border text-left text-xs uppercase text-muted-foreground">
                      <th className="py-2 pr-4 font-medium">{t("shares.colSubject")}</th>
                      {shareLevels.map((level) => (
                        <th key={level} className="px-2 py-2 text-center font-medium">
                          {permissionLabel(level, t)} ({counts[level]})
                        </th>
                      ))}
                      <th className="px-2 py-2 text-center font-medium">{t("shares.colNoAccess")}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {rows.map((row) => (
                      <ShareMatrixRow
                        key={row.key}
                        row={row}
                        busy={busy}
                        onLevel={(level) => void changeLevel(row, level)}
                        onRevoke={() => setCandidate(row)}
                        expanded={open.has(row.key)}
                        onToggle={() => toggle(row.key)}
                        expansion={
                          row.kind === "group" && row.target?.kind === "group" && open.has(row.key) ? (
                            <GroupMembersRow
                              groupId={row.target.id}
                              permission={row.permission ?? ""}
                              directShares={directShares}
                              directSharesUnknown={usersError !== null}
                              columnCount={5}
                            />
                          ) : null
                        }
                      />
                    ))}
                  </tbody>
                </table>
                {showEmpty && <p className="py-3 text-sm text-muted-foreground">{t("shares.empty")}</p>}
              </div>
            )}
          </>
        )}
      </CardContent>
    </Card>
  );
}

export interface ShareMatrixRowProps {
  row: ShareRow;
  busy: boolean;
  onLevel(level: ShareLevel): void;
  onRevoke(): void;
  expanded?: boolean;
  onToggle?(): void;
  expansion?: React.ReactNode;
}

export function ShareMatrixRow({ row, busy, onLevel, onRevoke, expanded = false, onToggle, expansion }: ShareMatrixRowProps) {
  const { t } = useTranslation();
  return (
    <>
      <tr className="border-b border-border last:border-0" data-share-row={row.key}>
        <td className="py-2 pr-4">
          <div className="flex items-center gap-1">
            {row.kind === "group" && (
              <button
                type="button"
                className="rounded p-1 hover:bg-muted"
                aria-label={t(expanded ? "shares.collapseGroup" : "shares.expandGroup")}
                aria-expanded={expanded}
                onClick={onToggle}
              >
                {expanded ? <ChevronDown aria-hidden="true" className="size-4" /> : <ChevronRight aria-hidden="true" className="size-4" />}
              </button>
            )}
            <OwnerBadge identity={row.identity} />
          </div>
        </td>
        {row.kind === "owner" ? (
          <>
            <td colSpan={3} />
            <td className="px-2 py-2 text-center">
              <span className={cn("inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium", toneBadgeClass.full)}>
                <AccessIcon kind="owner" />
                {t("shares.ownerRow")}
              </span>
            </td>
          </>
        ) : (
          <>
            {shareLevels.map((level) => {
              const pressed = row.permission === level;
              const appearance = permissionAppearance(level);
              const label = permissionLabel(level, t);
              return (
                <td key={level} className="px-2 py-2 text-center">
                  <button
                    type="button"
                    aria-label={t("shares.setPermission", { permission: label })}
                    title={t("shares.setPermission", { permission: label })}
                    aria-pressed={pressed}
                    disabled={busy || pressed}
                    onClick={() => onLevel(level)}
                    className={cn(
                      "inline-flex items-center justify-center gap-1 rounded-full text-xs font-medium",
                      pressed ? cn("px-2 py-0.5 disabled:opacity-100", toneBadgeClass[appearance.tone]) : "size-6 hover:bg-muted disabled:opacity-50",
                    )}
                  >
                    {pressed ? (
                      <>
                        <AccessIcon kind={appearance.iconKind} />
                        <span className="hidden sm:inline">{label}</span>
                      </>
                    ) : (
                      <span aria-hidden="true" className="size-1.5 rounded-full bg-muted-foreground/40" />
                    )}
                  </button>
                </td>
              );
            })}
            <td className="px-2 py-2 text-center">
              <div className="flex items-center justify-center gap-2">
                {row.isUnknownCode && row.permission !== null && (
                  <span
                    className={cn(
                      "tone-unknown-fill inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium text-[var(--slate-950)]",
                    )}
                  >
                    <AccessIcon kind="unknown" />
                    {permissionLabel(row.permission, t)}
                  </span>
                )}
                <button
                  type="button"
                  aria-label={t("shares.revokeCell")}
                  title={t("shares.revokeCell")}
                  disabled={busy}
                  onClick={onRevoke}
                  className="inline-flex size-7 items-center justify-center rounded-full text-muted-foreground hover:text-destructive disabled:opacity-50"
                >
                  <Ban aria-hidden="true" className="size-4" />
                </button>
              </div>
            </td>
          </>
        )}
      </tr>
      {expansion}
    </>
  );
}
