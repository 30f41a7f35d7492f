import {
  ChevronLeft,
  KeyRound,
  Pencil,
  Search,
  Shield,
  ShieldCheck,
  ShieldOff,
  Trash2,
  UserCheck,
  UserMinus,
  UserPlus,
  UsersRound,
  UserX,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { formatDate, formatDateTime, formatRelativeTime } from "../lib/format";
import { createGeneration } from "../lib/generation";
import { useLocale } from "../lib/useLocale";
import { Badge } from "../ui/badge";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input } from "../ui/form";
import { IconButton } from "../ui/icon-button";
import { StatusPill } from "../ui/status-pill";
import { showToast } from "../ui/toast-store";
import {
  addUserToGroup,
  listUserGroups,
  removeUserFromGroup,
  searchGroups,
  setGroupMemberAdmin,
  type GroupRole,
  type GroupSummary,
  type User,
  type UserGroup,
} from "./api";
import { displayAddress } from "./display";
import { ErrorLine, StorageUse, UserAvatar } from "./parts";
import { AccessPanel } from "../shares/AccessPanel";
import { countGroupGrants, useUserAccess } from "./userAccess";
import { usePanel } from "../ui/use-panel";

export interface UserDetailProps {
  user: User;
  busy: boolean;
  onBack(): void;
  onEdit(): void;
  onReset(): void;
  onToggleActive(): void;
  onToggleAdmin(): void;
  onDelete(): void;
  onOffboard(): void;
  selfAccount: boolean;
}

export function UserDetail(props: UserDetailProps) {
  const access = useUserAccess(props.user.email);
  const grants =
    access.loading || access.error !== null || access.data.groupsError !== null
      ? null
      : countGroupGrants(access.data.libraries);
  const unknownGroupIds = new Set(access.data.groupErrors.map((e) => e.groupId));
  return (
    <div className="flex flex-col gap-4">
      <UserHeaderCard {...props} />
      <AccessPanel
        email={props.user.email}
        name={props.user.name}
        data={access.data}
        loading={access.loading}
        error={access.error}
        onReload={access.reload}
      />
      <UserGroupsCard email={props.user.email} grants={grants} unknownGroupIds={unknownGroupIds} />
      <AccountCard user={props.user} />
    </div>
  );
}

export function UserHeaderCard({
  user,
  busy,
  onBack,
  onEdit,
  onReset,
  onToggleActive,
  onToggleAdmin,
  onDelete,
  onOffboard,
  selfAccount,
  now = Date.now(),
}: UserDetailProps & { now?: number }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const address = displayAddress(user.contactEmail, user.email);
  const adminLocked = selfAccount && user.isStaff;
  const adminLabel = adminLocked ? "users.adminSelfLocked" : user.isStaff ? "users.revokeAdmin" : "users.makeAdmin";
  const lastActivity = user.lastAccessTime ? formatRelativeTime(user.lastAccessTime, locale, now) : null;
  return (
    <div className="flex flex-col gap-2">
      <div>
        <Button type="button" variant="ghost" size="sm" onClick={onBack}>
          <ChevronLeft className="size-4" aria-hidden="true" />
          {t("users.backToUsers")}
        </Button>
      </div>
      <Card>
        <CardContent className="flex flex-col gap-6 pt-6">
          <div className="flex flex-wrap items-start justify-between gap-4">
            <div className="flex min-w-0 items-center gap-4">
              <UserAvatar user={user} large />
              <div className="flex min-w-0 flex-col gap-1">
                <div className="flex flex-wrap items-center gap-2">
                  <h2 className="truncate text-xl font-semibold">{user.name !== "" ? user.name : address}</h2>
                  {user.isStaff && (
                    <Badge variant="secondary" title={t("users.admin")} className="gap-1">
                      <ShieldCheck className="size-3" aria-hidden="true" />
                      {t("users.admin")}
                    </Badge>
                  )}
                  {user.isActive ? (
                    <StatusPill status="active" size="sm">
                      {t("users.active")}
                    </StatusPill>
                  ) : (
                    <StatusPill status="offline" size="sm">
                      {t("users.inactive")}
                    </StatusPill>
                  )}
                </div>
                <span className="truncate text-sm text-muted-foreground">{address}</span>
              </div>
            </div>
            <div role="group" aria-label={t("users.detailActions")} className="flex items-center gap-1">
              <IconButton label={t("users.edit")} disabled={busy} onClick={onEdit}>
                <Pencil className="size-4" />
              </IconButton>
              <IconButton label={t("users.resetPassword")} disabled={busy} onClick={onReset}>
                <KeyRound className="size-4" />
              </IconButton>
              <IconButton
                label={t(user.isActive ? "users.deactivate" : "users.activate")}
                disabled={busy}
                onClick={onToggleActive}
              >
                {user.isActive ? <UserX className="size-4" /> : <UserCheck className="size-4" />}
              </IconButton>
              <IconButton label={t(adminLabel)} disabled={busy || adminLocked} onClick={onToggleAdmin}>
                {user.isStaff ? <ShieldOff className="size-4" /> : <Shield className="size-4" />}
              </IconButton>
              <IconButton label={t("bulk.offboardAction")} disabled={busy} onClick={onOffboard}>
                <UserMinus className="size-4" />
              </IconButton>
              <span aria-hidden="true" className="mx-1 h-6 w-px bg-border" />
              <IconButton label={t("users.delete")} destructive disabled={busy} onClick={onDelete}>
                <Trash2 className="size-4" />
              </IconButton>
            </div>
          </div>
          <div className="grid gap-6 sm:grid-cols-2">
            <div className="flex flex-col gap-2">
              <h3 className="text-xs font-medium uppercase text-muted-foreground">{t("users.colStorage")}</h3>
              <StorageUse user={user} progressbar />
            </div>
            <div className="flex flex-col gap-2">
              <h3 className="text-xs font-medium uppercase text-muted-foreground">{t("users.lastActivityAt")}</h3>
              {lastActivity !== null ? (
                <span className="text-sm">{lastActivity}</span>
              ) : (
                <span className="text-sm text-muted-foreground">{t("users.never")}</span>
              )}
            </div>
          </div>
        </CardContent>
      </Card>
    </div>
  );
}

const roleKeys: Record<GroupRole, string> = {
  Owner: "groups.roleOwner",
  Admin: "groups.roleAdmin",
  Member: "groups.roleMember",
};

export interface UserGroupsCardProps {
  email: string;
  /** Libraries granted per group id; null while unknown. */
  grants: Map<number, number> | null;
  unknownGroupIds: Set<number>;
}

export function UserGroupsCard({ email, grants, unknownGroupIds }: UserGroupsCardProps) {
  const { t } = useTranslation();
  const generation = useRef(createGeneration()).current;
  const [groups, setGroups] = useState<UserGroup[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [removingId, setRemovingId] = useState<number | null>(null);
  const [adding, setAdding] = useState(false);

  const load = useCallback(async () => {
    const gen = generation.next();
    setLoading(true);
    setError(null);
    try {
      const reply = await listUserGroups(email);
      if (generation.isCurrent(gen)) setGroups(reply);
    } catch (err) {
      if (!generation.isCurrent(gen)) return;
      setGroups([]);
      setError(describeError(err));
    } finally {
      if (generation.isCurrent(gen)) setLoading(false);
    }
  }, [email, generation]);

  useEffect(() => {
    void load();
    return () => generation.invalidate();
  }, [load, generation]);

  async function remove(group: UserGroup) {
    setRemovingId(group.id);
    setError(null);
    try {
      await removeUserFromGroup(group.id, email, group.role === "Owner");
      await load();
      const values = { name: email, group: group.name };
      showToast(t("feedback.memberRemoved", values), {
        undoneMessage: t("feedback.memberRestored", values),
        run: async () => {
          await addUserToGroup(group.id, email);
          if (group.role === "Admin") await setGroupMemberAdmin(group.id, email, true, false);
          await load();
        },
      });
    } catch (err) {
      setError(describeError(err));
    } finally {
      setRemovingId(null);
    }
  }

  function grantText(id: number): string {
    if (grants === null || unknownGroupIds.has(id)) return "—";
    const count = grants.get(id);
    return count === undefined ? t("users.groupGrantsNone") : t("users.groupGrantsCount", { count });
  }

  return (
    <Card>
      <CardHeader>
        <h3 className="text-lg font-semibold">{t("users.groups")}</h3>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <ErrorLine message={error} />
        {loading ? (
          <p className="text-sm text-muted-foreground">{t("users.groupsLoading")}</p>
        ) : groups.length === 0 ? (
          error === null && <p className="text-sm text-muted-foreground">{t("users.noGroups")}</p>
        ) : (
          <table className="w-full text-sm">
            <thead>
              <tr className="border-b border-border text-left text-xs uppercase text-muted-foreground">
                <th className="py-2 pr-4 font-medium">{t("groups.name")}</th>
                <th className="py-2 pr-4 font-medium">{t("users.groupRole")}</th>
                <th className="py-2 pr-4">
                  <span className="sr-only">{t("users.groupGrantsColumn")}</span>
                </th>
                <th className="py-2 font-medium">{t("groups.actions")}</th>
              </tr>
            </thead>
            <tbody>
              {groups.map((group) => (
                <tr key={group.id} data-group-id={group.id} className="border-b border-border last:border-0">
                  <td className="py-2 pr-4 font-medium">{group.name}</td>
                  <td className="py-2 pr-4">{t(roleKeys[group.role] ?? "groups.roleMember")}</td>
                  <td className="py-2 pr-4 text-muted-foreground">{grantText(group.id)}</td>
                  <td className="py-2">
                    {group.role === "Owner" ? (
                      <span className="text-xs text-muted-foreground">{t("users.ownerCannotLeave")}</span>
                    ) : (
                      <Button
                        type="button"
                        variant="ghost"
                        size="sm"
                        disabled={removingId === group.id}
                        onClick={() => void remove(group)}
                      >
                        {t("users.removeFromGroup")}
                      </Button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {adding ? (
          <AddUserToGroupPanel
            email={email}
            existingGroupIds={groups.map((g) => g.id)}
            onDone={() => {
              setAdding(false);
              void load();
            }}
            onCancel={() => setAdding(false)}
          />
        ) : (
          <div>
            <Button type="button" variant="outline" onClick={() => setAdding(true)}>
              <UserPlus className="size-4" aria-hidden="true" />
              {t("users.addToGroup")}
            </Button>
          </div>
        )}
      </CardContent>
    </Card>
  );
}

export interface AddUserToGroupPanelProps {
  email: string;
  existingGroupIds: number[];
  onDone(): void;
  onCancel(): void;
}

export function AddUserToGroupPanel({ email, existingGroupIds, onDone, onCancel }: AddUserToGroupPanelProps) {
  const { t } = useTranslation();
  const generation = useRef(createGeneration()).current;
  const [text, setText] = useState("");
  const [results, setResults] = useState<GroupSummary[] | null>(null);
  const [busy, setBusy] = useState(false);
  const panel = usePanel({ onCancel, busy });
  const [error, setError] = useState<string | null>(null);

  useEffect(() => () => generation.invalidate(), [generation]);

  async function search() {
    const query = text.trim();
    if (query === "") return;
    const gen = generation.next();
    setBusy(true);
    setError(null);
    try {
      const reply = await searchGroups(query);
      if (generation.isCurrent(gen)) setResults(reply);
    } catch (err) {
      if (!generation.isCurrent(gen)) return;
      setResults(null);
      setError(describeError(err));
    } finally {
      if (generation.isCurrent(gen)) setBusy(false);
    }
  }

  async function add(group: GroupSummary) {
    setBusy(true);
    setError(null);
    try {
      await addUserToGroup(group.id, email);
      showToast(t("feedback.memberAdded", { name: email, group: group.name }));
      onDone();
    } catch (err) {
      setError(describeError(err));
    } finally {
      setBusy(false);
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Enter" && !busy) {
      event.preventDefault();
      void search();
    }
  }

  return (
    <Card {...panel} role="group" aria-label={t("users.addToGroup")}>
      <CardHeader>
        <h4 className="flex items-center gap-2 font-semibold">
          <UserPlus className="size-4" aria-hidden="true" />
          {t("users.addToGroup")}
        </h4>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <div className="flex gap-2">
          <Input
            aria-label={t("users.searchGroupsHint")}
            placeholder={t("users.searchGroupsHint")}
            value={text}
            disabled={busy}
            autoFocus
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <Button type="button" variant="outline" disabled={busy || text.trim() === ""} onClick={() => void search()}>
            <Search className="size-4" aria-hidden="true" />
            {t("groups.search")}
          </Button>
        </div>
        <ErrorLine message={error} />
        {results !== null && results.length === 0 && (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <span className="inline-flex size-8 items-center justify-center rounded-full bg-muted">
              <UsersRound className="size-4" aria-hidden="true" />
            </span>
            {t("users.noGroupMatches")}
          </div>
        )}
        {results !== null && results.length > 0 && (
          <ul className="flex flex-col divide-y divide-border">
            {results.map((group) => (
              <li key={group.id} className="flex items-center justify-between gap-2 py-2 text-sm">
                <span className="truncate">{group.name}</span>
                {existingGroupIds.includes(group.id) ? (
                  <span className="text-xs text-muted-foreground">{t("users.alreadyMember")}</span>
                ) : (
                  <Button type="button" variant="ghost" size="sm" disabled={busy} onClick={() => void add(group)}>
                    {t("users.addToGroup")}
                  </Button>
                )}
              </li>
            ))}
          </ul>
        )}
        <div>
          <Button type="button" variant="ghost" disabled={busy} onClick={onCancel}>
            {t("groups.cancel")}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

export function AccountCard({ user }: { user: User }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const address = displayAddress(user.contactEmail, user.email);
  const created = user.createTime ? formatDate(user.createTime, locale) : null;
  const at = (time: string | null) => (time ? formatDateTime(time, locale) : null);
  const lastActivity = at(user.lastAccessTime);
  const lastLogin = at(user.lastLogin);
  return (
    <Card>
      <CardHeader>
        <h3 className="text-lg font-semibold">{t("users.accountData")}</h3>
      </CardHeader>
      <CardContent>
        <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-2 text-sm">
          {address !== user.email && (
            <>
              <dt className="text-muted-foreground">{t("users.loginIdentifier")}</dt>
              <dd className="font-mono">{user.email}</dd>
            </>
          )}
          <dt className="text-muted-foreground">{t("users.created")}</dt>
          <dd>{created ?? "—"}</dd>
          <dt className="text-muted-foreground">{t("users.lastActivityAt")}</dt>
          <dd>{lastActivity ?? t("users.never")}</dd>
          <dt className="text-muted-foreground">{t("users.lastLoginAt")}</dt>
          <dd>{lastLogin ?? t("users.never")}</dd>
        </dl>
      </CardContent>
    </Card>
  );
}
