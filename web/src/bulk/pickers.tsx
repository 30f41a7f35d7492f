import { Check, Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { listGroups, searchGroups } from "../groups/api";
import type { Group } from "../groups/types";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";
import { Input } from "../ui/form";
import { StatusPill } from "../ui/status-pill";
import { listUsers, searchUsers, type User } from "../users/api";
import { displayAddress } from "../users/display";
import { UserAvatar } from "../users/parts";

export const PICKER_PAGE = 100;

/** The shown e-mail of an account: its contact address, else its login identifier. */
export function shownEmail(user: User): string {
  return displayAddress(user.contactEmail.trim(), user.email.trim());
}

interface PickerState<T> {
  items: T[];
  total: number;
  hasNext: boolean;
  loading: boolean;
  error: string | null;
}

/**
 * The list behind a picker: a blank search pages through `list`, any other
 * text asks `search`; only the reply of the latest request is applied.
 */
function usePickerList<T>(
  search: string,
  page: number,
  list: (page: number) => Promise<{ items: T[]; total: number; hasNext: boolean }>,
  find: (query: string) => Promise<T[]>,
): PickerState<T> {
  const [state, setState] = useState<PickerState<T>>({ items: [], total: 0, hasNext: false, loading: true, error: null });
  const generation = useRef(createGeneration());
  useEffect(() => {
    const n = generation.current.next();
    setState((s) => ({ ...s, loading: true, error: null }));
    const query = search.trim();
    const request =
      query === ""
        ? list(page).then((r) => (s: PickerState<T>) => ({
            ...s,
            items: page === 1 ? r.items : [...s.items, ...r.items],
            total: r.total,
            hasNext: r.hasNext,
          }))
        : find(query).then((items) => (s: PickerState<T>) => ({ ...s, items, total: items.length, hasNext: false }));
    request.then(
      (apply) => {
        if (generation.current.isCurrent(n)) setState((s) => ({ ...apply(s), loading: false }));
      },
      (err: unknown) => {
        if (generation.current.isCurrent(n))
          setState((s) => ({ ...s, items: [], total: 0, hasNext: false, loading: false, error: describeError(err) }));
      },
    );
    // `list` and `find` are module functions of the pickers below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [search, page]);
  useEffect(() => () => generation.current.invalidate(), []);
  return state;
}

/** What a picker shows instead of its list: loading rows, the failure, or that nothing matches. */
function PickerStatus({ loading, error, empty }: { loading: boolean; error: string | null; empty: boolean }) {
  const { t } = useTranslation();
  if (loading)
    return (
      <div role="status" aria-busy="true" aria-label={t("bulk.loading")} className="flex flex-col gap-2">
        {[0, 1, 2].map((i) => (
          <div key={i} className="h-10 w-full animate-pulse rounded-md bg-muted" />
        ))}
      </div>
    );
  if (error)
    return (
      <p role="alert" className="text-sm text-status-error">
        {error}
      </p>
    );
  return empty ? <p className="text-sm text-muted-foreground">{t("bulk.pickerNoMatch")}</p> : null;
}

function SearchField({ value, placeholder, onChange }: { value: string; placeholder: string; onChange(v: string): void }) {
  return (
    <div className="relative">
      <Search aria-hidden="true" className="absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
      <Input
        type="search"
        aria-label={placeholder}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="pl-9"
      />
    </div>
  );
}

const listUserPage = (page: number) =>
  listUsers(page, PICKER_PAGE).then((r) => ({ items: r.users, total: r.totalCount, hasNext: false }));

export interface UserPickerProps {
  selected: string | null;
  onSelect(user: User): void;
  /** Login identifiers not offered. */
  exclude?: ReadonlySet<string>;
}

export function UserPicker({ selected, onSelect, exclude }: UserPickerProps) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const { items, total, loading, error } = usePickerList(search, page, listUserPage, searchUsers);
  const shown = items.filter((u) => !exclude?.has(u.email));
  return (
    <div className="flex flex-col gap-3">
      <SearchField
        value={search}
        placeholder={t("bulk.pickerSearchUser")}
        onChange={(v) => {
          setPage(1);
          setSearch(v);
        }}
      />
      <PickerStatus loading={loading} error={error} empty={shown.length === 0} />
      {!loading && shown.length > 0 && (
        <ul className="flex max-h-80 flex-col gap-1 overflow-y-auto">
          {shown.map((user) => (
            <li key={user.email}>
              <button
                type="button"
                aria-pressed={selected === user.email}
                onClick={() => onSelect(user)}
                className={cn(
                  "flex w-full items-center gap-3 rounded-md border border-transparent px-3 py-2 text-left text-sm hover:bg-muted",
                  selected === user.email && "border-primary bg-muted",
                )}
              >
                <UserAvatar user={user} />
                <span className="min-w-0 flex-1 truncate font-medium">
                  {user.name.trim() !== "" ? user.name : shownEmail(user)}
                </span>
                <span className="hidden min-w-0 truncate text-muted-foreground md:inline">{shownEmail(user)}</span>
                {!user.isActive && (
                  <StatusPill status="offline" size="sm">
                    {t("users.inactive")}
                  </StatusPill>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
      {search.trim() === "" && items.length < total && !loading && (
        <Button type="button" variant="outline" size="sm" className="self-start" onClick={() => setPage(page + 1)}>
          {t("bulk.pickerLoadMore")}
        </Button>
      )}
    </div>
  );
}

const listGroupPage = (page: number) =>
  listGroups(page, PICKER_PAGE).then((r) => ({ items: r.groups, total: r.groups.length, hasNext: r.hasNextPage }));

export interface GroupMultiPickerProps {
  chosen: ReadonlyMap<number, string>;
  onToggle(group: Group): void;
}

export function GroupMultiPicker({ chosen, onToggle }: GroupMultiPickerProps) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const { items, hasNext, loading, error } = usePickerList(search, page, listGroupPage, searchGroups);
  return (
    <div className="flex flex-col gap-3">
      <SearchField
        value={search}
        placeholder={t("bulk.pickerSearchGroup")}
        onChange={(v) => {
          setPage(1);
          setSearch(v);
        }}
      />
      <PickerStatus loading={loading} error={error} empty={items.length === 0} />
      {!loading && items.length > 0 && (
        <ul className="flex max-h-80 flex-col gap-1 overflow-y-auto">
          {items.map((group) => {
            const on = chosen.has(group.id);
            return (
              <li key={group.id}>
                <button
                  type="button"
                  aria-pressed={on}
                  onClick={() => onToggle(group)}
                  className={cn(
                    "flex w-full items-center gap-3 rounded-md border border-transparent px-3 py-2 text-left text-sm hover:bg-muted",
                    on && "border-primary bg-muted",
                  )}
                >
                  <span
                    aria-hidden="true"
                    className={cn(
                      "inline-flex size-4 shrink-0 items-center justify-center rounded border border-input",
                      on && "border-primary bg-primary text-primary-foreground",
                    )}
                  >
                    {on && <Check className="size-3" />}
                  </span>
                  <span className="min-w-0 flex-1 truncate font-medium">{group.name}</span>
                  <span className="hidden min-w-0 truncate text-muted-foreground md:inline">
                    {group.ownerName.trim() !== "" ? group.ownerName : group.owner}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {search.trim() === "" && hasNext && !loading && (
        <Button type="button" variant="outline" size="sm" className="self-start" onClick={() => setPage(page + 1)}>
          {t("bulk.pickerLoadMore")}
        </Button>
      )}
      <p className="text-sm text-muted-foreground">{t("bulk.groupsSelected", { count: chosen.size })}</p>
    </div>
  );
}
