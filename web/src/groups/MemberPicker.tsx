import { Check } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { Button } from "../ui/button";
import { Input } from "../ui/form";
import { StatusPill } from "../ui/status-pill";
import { cn } from "../ui/cn";
import { listUsers, searchUsers, type User } from "../users/api";
import { displayAddress } from "../users/display";
import { addableUsers, fetchAllGroupMembers } from "./members";
import { Avatar } from "./MemberTable";

export const PICKER_PAGE_SIZE = 100;

export interface MemberPickerProps {
  groupId: number;
  selected: readonly string[];
  onToggle: (email: string) => void;
  onAdd: () => void;
  busy: boolean;
}

export function MemberPicker({ groupId, selected, onToggle, onAdd, busy }: MemberPickerProps) {
  const { t } = useTranslation();
  const [memberSet, setMemberSet] = useState<Set<string> | null>(null);
  const [truncated, setTruncated] = useState(false);
  const [membersError, setMembersError] = useState<string | null>(null);
  const [users, setUsers] = useState<User[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState("");
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(createGeneration()).current;

  useEffect(() => {
    let current = true;
    setMemberSet(null);
    setTruncated(false);
    setMembersError(null);
    fetchAllGroupMembers(groupId).then(
      (all) => {
        if (!current) return;
        setMemberSet(new Set(all.members.map((m) => m.email)));
        setTruncated(all.truncated);
      },
      (err) => {
        if (current) setMembersError(describeError(err));
      },
    );
    return () => {
      current = false;
    };
  }, [groupId]);

  useEffect(() => {
    const gen = generation.next();
    setLoading(true);
    setError(null);
    const query = search.trim();
    const apply = (next: (prev: User[]) => User[], nextTotal: number) => {
      if (!generation.isCurrent(gen)) return;
      setUsers(next);
      setTotal(nextTotal);
      setLoading(false);
    };
    const request =
      query === ""
        ? listUsers(page, PICKER_PAGE_SIZE).then((reply) =>
            apply((prev) => (page === 1 ? reply.users : [...prev, ...reply.users]), reply.totalCount),
          )
        : searchUsers(query).then((found) => apply(() => found, found.length));
    request.catch((err) => {
      if (!generation.isCurrent(gen)) return;
      setUsers([]);
      setLoading(false);
      setError(describeError(err));
    });
  }, [search, page, generation]);
  useEffect(() => () => generation.invalidate(), [generation]);

  if (membersError !== null) {
    return (
      <p role="alert" className="text-sm text-status-error">
        {`${t("groups.pickerMembersFailed")} ${membersError}`}
      </p>
    );
  }

  const { addable, allAlreadyMembers } = addableUsers(users, memberSet);
  const picked = new Set(selected);

  return (
    <div className="flex flex-col gap-3">
      <Input
        type="search"
        aria-label={t("groups.pickerSearch")}
        placeholder={t("groups.pickerSearch")}
        value={search}
        onChange={(e) => {
          setSearch(e.target.value);
          setPage(1);
        }}
      />
      {truncated && (
        <p role="status" className="rounded-md bg-status-warning-bg px-3 py-2 text-sm text-status-warning">
          {t("groups.pickerTruncated")}
        </p>
      )}
      {error && (
        <p role="alert" className="text-sm text-status-error">
          {error}
        </p>
      )}
      <div role="list" className="flex max-h-80 flex-col gap-1 overflow-y-auto rounded-md border border-border p-1">
        {loading ? (
          Array.from({ length: 3 }, (_, i) => (
            <div
              key={i}
              role="listitem"
              aria-label={t("groups.loading")}
              className="h-10 animate-pulse rounded bg-muted"
            />
          ))
        ) : !error && addable.length === 0 ? (
          <p className="p-3 text-sm text-muted-foreground">
            {allAlreadyMembers ? t("groups.pickerAllMembers") : t("groups.pickerNoMatch", { query: search })}
          </p>
        ) : (
          addable.map((user) => {
            const address = displayAddress(user.contactEmail, user.email);
            const on = picked.has(user.email);
            return (
              <div role="listitem" key={user.email}>
                <button
                  type="button"
                  role="checkbox"
                  aria-checked={on}
                  onClick={() => onToggle(user.email)}
                  className={cn(
                    "flex w-full items-center gap-3 rounded px-2 py-1.5 text-left text-sm hover:bg-muted",
                    on && "bg-muted",
                  )}
                >
                  <span
                    aria-hidden="true"
                    className={cn(
                      "flex size-4 shrink-0 items-center justify-center rounded-sm border border-border",
                      on && "border-primary bg-primary text-primary-foreground",
                    )}
                  >
                    {on && <Check className="size-3" />}
                  </span>
                  <Avatar email={user.email} name={user.name} address={address} />
                  <span className="min-w-0 flex-1 truncate">{user.name || address}</span>
                  <span className="hidden truncate font-mono text-xs text-muted-foreground sm:inline">{address}</span>
                  {!user.isActive && (
                    <StatusPill status="offline" size="sm">
                      {t("users.inactive")}
                    </StatusPill>
                  )}
                </button>
              </div>
            );
          })
        )}
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {search.trim() === "" && users.length < total && !loading && (
          <Button type="button" variant="outline" size="sm" onClick={() => setPage((p) => p + 1)}>
            {t("groups.pickerLoadMore")}
          </Button>
        )}
        <Button type="button" disabled={busy || selected.length === 0} onClick={onAdd}>
          {t("groups.addSelected", { count: selected.length })}
        </Button>
      </div>
    </div>
  );
}
