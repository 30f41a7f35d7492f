import { Plus, Search, Users } from "lucide-react";
import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { createGeneration } from "../lib/generation";
import { Button } from "../ui/button";
import { Card } from "../ui/card";
import { Input } from "../ui/form";
import { IconTile } from "../ui/icon-tile";
import { loadGroupCounts, type GroupCounts } from "./groupCounts";
import { GroupForm } from "./GroupForm";
import { groupsStore, useGroupsStore, type GroupRef } from "./groupsStore";
import { GroupsTable } from "./GroupsTable";

export interface GroupsViewProps {
  onOpenGroup: (group: GroupRef) => void;
}

export function GroupsView({ onOpenGroup }: GroupsViewProps) {
  const { t } = useTranslation();
  const ids = useId();
  const groups = useGroupsStore((s) => s.groups);
  const page = useGroupsStore((s) => s.page);
  const hasNextPage = useGroupsStore((s) => s.hasNextPage);
  const query = useGroupsStore((s) => s.query);
  const loading = useGroupsStore((s) => s.loading);
  const error = useGroupsStore((s) => s.error);

  const [searchText, setSearchText] = useState(() => groupsStore.getState().query);
  const [creating, setCreating] = useState(false);
  const [countsOn, setCountsOn] = useState(false);
  const [counts, setCounts] = useState<GroupCounts>({});
  const countGeneration = useRef(createGeneration()).current;

  useEffect(() => {
    const s = groupsStore.getState();
    // A search stays as it was; pages are read again.
    if (s.query === "") void s.loadPage(s.page);
  }, []);

  const idKey = groups.map((g) => g.id).join(",");
  useEffect(() => {
    const idList = idKey === "" ? [] : idKey.split(",").map(Number);
    void loadGroupCounts(idList, countsOn, countGeneration, setCounts);
  }, [idKey, countsOn, countGeneration]);
  useEffect(() => () => countGeneration.invalidate(), [countGeneration]);

  function submitSearch(event: FormEvent) {
    event.preventDefault();
    void groupsStore.getState().setQuery(searchText);
  }

  const searching = query !== "";
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center justify-between gap-4">
        <div className="flex items-center gap-3">
          <IconTile variant="users" size="md">
            <Users aria-hidden="true" />
          </IconTile>
          <div>
            <h2 className="text-lg font-semibold">{t("groups.heading")}</h2>
            {searching && !loading && !error && (
              <p className="text-sm text-muted-foreground">{t("groups.matchCount", { count: groups.length })}</p>
            )}
          </div>
        </div>
        <Button type="button" onClick={() => setCreating(true)} disabled={creating}>
          <Plus aria-hidden="true" className="size-4" />
          {t("groups.create")}
        </Button>
      </div>

      {creating && (
        <GroupForm
          mode="create"
          onCancel={() => setCreating(false)}
          onDone={() => {
            setCreating(false);
            void groupsStore.getState().refresh();
          }}
        />
      )}

      <div className="flex flex-wrap items-center gap-4">
        <form role="search" className="flex min-w-64 flex-1 gap-2" onSubmit={submitSearch}>
          <Input
            type="search"
            aria-label={t("groups.search")}
            placeholder={t("groups.search")}
            value={searchText}
            onChange={(e) => setSearchText(e.target.value)}
          />
          <Button type="submit" variant="outline">
            <Search aria-hidden="true" className="size-4" />
            {t("groups.search")}
          </Button>
        </form>
        <label htmlFor={`${ids}-counts`} className="flex items-center gap-2 text-sm">
          <input
            id={`${ids}-counts`}
            type="checkbox"
            checked={countsOn}
            onChange={(e) => setCountsOn(e.target.checked)}
          />
          {t("groups.loadCounts")}
        </label>
      </div>

      {error && (
        <div role="alert" className="rounded-md border border-status-error bg-status-error-bg px-4 py-3 text-sm text-status-error">
          {error}
        </div>
      )}

      <Card>
        {loading ? (
          <div role="status" aria-busy="true" aria-label={t("groups.loading")} className="flex flex-col gap-3 p-4">
            {Array.from({ length: 5 }, (_, i) => (
              <div key={i} data-skeleton-row="" className="h-8 animate-pulse rounded bg-muted" />
            ))}
          </div>
        ) : !error && groups.length === 0 ? (
          <div className="flex flex-col items-center gap-3 p-10 text-sm text-muted-foreground">
            <Users aria-hidden="true" className="size-8" />
            <p>{searching ? t("groups.emptySearch", { query }) : t("groups.empty")}</p>
          </div>
        ) : (
          <GroupsTable groups={groups} counts={countsOn ? counts : null} onOpen={onOpenGroup} />
        )}
      </Card>

      {!searching && (
        <nav aria-label={t("groups.pages")} className="flex items-center justify-end gap-3">
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={page <= 1 || loading}
            onClick={() => void groupsStore.getState().loadPage(page - 1)}
          >
            {t("groups.previous")}
          </Button>
          <span className="text-sm" data-testid="groups-page">
            {t("groups.page", { page })}
          </span>
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={!hasNextPage || loading}
            onClick={() => void groupsStore.getState().loadPage(page + 1)}
          >
            {t("groups.next")}
          </Button>
        </nav>
      )}
    </div>
  );
}
