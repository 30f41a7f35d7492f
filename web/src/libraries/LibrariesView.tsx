import { LibraryBig, Search, Trash2 } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { Button } from "../ui/button";
import { Card, CardContent } from "../ui/card";
import { cn } from "../ui/cn";
import { Input, Select } from "../ui/form";
import { IconTile } from "../ui/icon-tile";
import { showToast } from "../ui/toast-store";
import { restoreLibrary, type Library, type LibraryOrder, type TrashLibrary } from "./api";
import { librariesStore, useLibrariesStore, type LibraryScope, type SearchMode } from "./librariesStore";
import { LibraryDetail } from "./LibraryDetail";
import { EmptyTrashPanel, PurgeLibraryPanel } from "./LibraryPanels";
import { LibraryTable, TrashTable } from "./LibraryTable";

type Screen =
  | { kind: "list" }
  | { kind: "detail"; library: Library }
  | { kind: "purge"; row: TrashLibrary }
  | { kind: "emptyTrash" };

const store = () => librariesStore.getState();

export function LibrariesView() {
  const { t } = useTranslation();
  const scope = useLibrariesStore((s) => s.scope);
  const libraries = useLibrariesStore((s) => s.libraries);
  const trash = useLibrariesStore((s) => s.trash);
  const page = useLibrariesStore((s) => s.page);
  const hasNextPage = useLibrariesStore((s) => s.hasNextPage);
  const orderBy = useLibrariesStore((s) => s.orderBy);
  const search = useLibrariesStore((s) => s.search);
  const loading = useLibrariesStore((s) => s.loading);
  const error = useLibrariesStore((s) => s.error);

  const [screen, setScreen] = useState<Screen>({ kind: "list" });
  const [searchText, setSearchText] = useState(() => store().search?.query ?? "");
  const [searchMode, setSearchMode] = useState<SearchMode>(() => store().search?.mode ?? "name");
  const [restoringId, setRestoringId] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);

  useEffect(() => {
    const s = store();
    if (s.search === null) void s.loadPage(s.page);
  }, []);

  const refresh = () => void store().refresh();

  function submitSearch(event: FormEvent) {
    event.preventDefault();
    const query = searchText.trim();
    void store().setSearch(query === "" ? null : { mode: searchMode, query });
  }

  function clearSearch() {
    setSearchText("");
    void store().setSearch(null);
  }

  function switchScope(next: LibraryScope) {
    setActionError(null);
    void store().setScope(next);
  }

  async function restore(row: TrashLibrary) {
    setRestoringId(row.id);
    setActionError(null);
    try {
      await restoreLibrary(row.id);
    } catch (err) {
      setActionError(describeError(err));
      setRestoringId(null);
      return;
    }
    // The reload reports its own failure in the list's alert; the restore itself succeeded.
    await store().refresh();
    showToast(t("feedback.libraryRestored", { name: row.name }));
    setRestoringId(null);
  }

  if (screen.kind === "detail") {
    return (
      <LibraryDetail
        library={screen.library}
        onBack={() => setScreen({ kind: "list" })}
        onChanged={(updated) => {
          setScreen({ kind: "detail", library: updated });
          refresh();
        }}
        onDeleted={() => {
          setScreen({ kind: "list" });
          refresh();
        }}
      />
    );
  }

  if (screen.kind === "purge") {
    const row = screen.row;
    return (
      <PurgeLibraryPanel
        row={row}
        onCancel={() => setScreen({ kind: "list" })}
        onDone={() => {
          showToast(t("feedback.libraryPurged", { name: row.name }));
          setScreen({ kind: "list" });
          refresh();
        }}
      />
    );
  }

  if (screen.kind === "emptyTrash") {
    return (
      <EmptyTrashPanel
        visibleCount={trash.length}
        moreExist={hasNextPage}
        onCancel={() => setScreen({ kind: "list" })}
        onDone={() => {
          showToast(t("feedback.trashEmptied"));
          setScreen({ kind: "list" });
          refresh();
        }}
      />
    );
  }

  const searching = search !== null;
  const inTrash = scope === "trash";
  const rows = inTrash ? trash.length : libraries.length;

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center justify-between gap-4">
        <div className="flex items-center gap-3">
          <IconTile variant="storage" size="md">
            <LibraryBig aria-hidden="true" />
          </IconTile>
          <div>
            <h2 className="text-xl font-semibold">{t("libraries.heading")}</h2>
            {searching && !loading && error === null && (
              <p className="text-sm text-muted-foreground">{t("libraries.matchCount", { count: libraries.length })}</p>
            )}
          </div>
        </div>
        <div className="inline-flex rounded-md border border-border p-0.5">
          {(["active", "trash"] as const).map((s) => (
            <Button
              key={s}
              type="button"
              size="sm"
              variant={scope === s ? "default" : "ghost"}
              aria-pressed={scope === s}
              onClick={() => switchScope(s)}
            >
              {t(s === "active" ? "libraries.scopeActive" : "libraries.scopeTrash")}
            </Button>
          ))}
        </div>
      </div>

      {!inTrash && (
        <div className="flex flex-wrap items-center justify-between gap-3">
          <form className="flex flex-wrap items-center gap-2" onSubmit={submitSearch}>
            <Select
              aria-label={t("libraries.search")}
              className="w-36"
              value={searchMode}
              onChange={(e) => setSearchMode(e.target.value as SearchMode)}
            >
              <option value="name">{t("libraries.searchByName")}</option>
              <option value="owner">{t("libraries.searchByOwner")}</option>
            </Select>
            <div className="relative">
              <Search
                aria-hidden="true"
                className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground"
              />
              <Input
                type="search"
                aria-label={
                  searchMode === "owner" ? t("libraries.searchPlaceholderOwner") : t("libraries.searchPlaceholderName")
                }
                placeholder={
                  searchMode === "owner" ? t("libraries.searchPlaceholderOwner") : t("libraries.searchPlaceholderName")
                }
                className="w-72 pl-9"
                value={searchText}
                onChange={(e) => setSearchText(e.target.value)}
              />
            </div>
            <Button type="submit" variant="outline">
              {t("libraries.search")}
            </Button>
            {searching && (
              <Button type="button" variant="ghost" onClick={clearSearch}>
                {t("libraries.clearSearch")}
              </Button>
            )}
          </form>
          {searching ? (
            <p className="text-sm text-muted-foreground">{t("libraries.sortNotInSearch")}</p>
          ) : (
            <Select
              aria-label={t("libraries.sortBy")}
              className="w-44"
              value={orderBy ?? ""}
              onChange={(e) => void store().setOrder(e.target.value === "" ? null : (e.target.value as LibraryOrder))}
            >
              <option value="">{t("libraries.sortNone")}</option>
              <option value="size">{t("libraries.sortSize")}</option>
              <option value="file_count">{t("libraries.sortFileCount")}</option>
            </Select>
          )}
        </div>
      )}

      {error !== null && <Alert text={error} />}
      {actionError !== null && <Alert text={actionError} />}

      {inTrash && (
        <div className="flex flex-col gap-1 text-sm text-muted-foreground">
          <p>{t("libraries.trashScopeHint")}</p>
          <p>{t("libraries.trashNoSizeHint")}</p>
        </div>
      )}

      <Card>
        <CardContent className="p-0">
          {loading ? (
            <div role="status" aria-busy="true" aria-label={t("libraries.loading")} className="flex flex-col">
              {Array.from({ length: 6 }, (_, i) => (
                <div key={i} className="flex items-center gap-3 border-b border-border px-4 py-3 last:border-0">
                  <div className="size-8 animate-pulse rounded-full bg-muted" />
                  <div className="h-3 w-48 animate-pulse rounded bg-muted" />
                </div>
              ))}
            </div>
          ) : error !== null ? null : rows === 0 ? (
            <div className="flex flex-col items-center gap-2 px-4 py-8 text-sm text-muted-foreground">
              <LibraryBig aria-hidden="true" className="size-6" />
              <p>
                {inTrash
                  ? t("libraries.trashEmpty")
                  : searching
                    ? t("libraries.emptySearch", { query: search.query })
                    : t("libraries.empty")}
              </p>
            </div>
          ) : inTrash ? (
            <TrashTable
              rows={trash}
              restoringId={restoringId}
              onRestore={(row) => void restore(row)}
              onPurge={(row) => setScreen({ kind: "purge", row })}
            />
          ) : (
            <LibraryTable libraries={libraries} onOpen={(library) => setScreen({ kind: "detail", library })} />
          )}
        </CardContent>
      </Card>

      {inTrash && !loading && error === null && trash.length > 0 && (
        <div>
          <Button type="button" variant="destructive" onClick={() => setScreen({ kind: "emptyTrash" })}>
            <Trash2 aria-hidden="true" className="size-4" />
            {t("libraries.emptyTrash")}
          </Button>
        </div>
      )}

      {searching ? (
        <p className="text-sm text-muted-foreground">{t("libraries.searchNotPaged")}</p>
      ) : (
        <div className="flex items-center justify-end gap-2 text-sm">
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={page <= 1 || loading}
            onClick={() => void store().loadPage(page - 1)}
          >
            {t("libraries.previous")}
          </Button>
          <span className={cn("px-2")}>{t("libraries.page", { page })}</span>
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={!hasNextPage || loading}
            onClick={() => void store().loadPage(page + 1)}
          >
            {t("libraries.next")}
          </Button>
        </div>
      )}
    </div>
  );
}

function Alert({ text }: { text: string }) {
  return (
    <p role="alert" className="rounded-md border border-status-error px-3 py-2 text-sm text-status-error">
      {text}
    </p>
  );
}
