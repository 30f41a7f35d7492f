import {
  ChevronRight,
  Download,
  File,
  Folder,
  FolderOpen,
  FolderPlus,
  Home,
  Pencil,
  RefreshCw,
  Trash2,
  Upload,
} from "lucide-react";
import {
  Fragment,
  useEffect,
  useRef,
  useState,
  type DragEvent,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { formatBytes, formatDateTime } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { Button } from "../ui/button";
import { ConfirmPanel } from "../ui/confirm-panel";
import { Input } from "../ui/form";
import { PanelScope } from "../ui/panel-scope";
import { showToast } from "../ui/toast-store";
import {
  createNasFolder,
  deleteNasEntries,
  downloadNasFile,
  listNasDir,
  moveNasEntries,
  openFilesDialog,
  renameNasEntry,
  saveFileDialog,
  uploadNasFile,
  type NasEntry,
  type NasListing,
  type NasListQuery,
  type NasSortBy,
} from "./api";
import {
  breadcrumbTrail,
  dragPaths,
  droppedPaths,
  emptySelection,
  neighbourEntry,
  parentPath,
  pruneSelection,
  selectAll,
  selectEntry,
  type Selection,
} from "./selection";

export const NAS_PAGE_SIZE = 100;

export interface NasBrowserProps {
  /** Names the root crumb; null shows a house icon. */
  rootLabel: string | null;
}

interface MenuState {
  x: number;
  y: number;
  path: string;
  /** Opened by a key: the platform's own contextmenu event that may follow must not move it. */
  fromKeyboard?: boolean;
}

/** Whether a key press opens the row menu: the context-menu key or Shift+F10. */
function isMenuKey(event: KeyboardEvent): boolean {
  return event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
}

export function NasBrowser({ rootLabel }: NasBrowserProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const generation = useRef(createGeneration()).current;
  const [folder, setFolder] = useState("");
  const [offset, setOffset] = useState(0);
  const [sortBy, setSortBy] = useState<NasSortBy>("name");
  const [descending, setDescending] = useState(false);
  const [listing, setListing] = useState<NasListing | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Changes can overlap (a drop while an upload runs); each one clears only its own count.
  const [changesRunning, setChangesRunning] = useState(0);
  const busy = changesRunning > 0;
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [renameEdit, setRenameEdit] = useState<{ path: string; value: string } | null>(null);
  const [newFolderName, setNewFolderName] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [reloads, setReloads] = useState(0);
  // The row that holds the list's single tab stop.
  const [focusPath, setFocusPath] = useState<string | null>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const rowRefs = useRef(new Map<string, HTMLTableRowElement>());
  // Focus to put back into the list once the next listing is shown: a row's path, or any row.
  const refocus = useRef<string | true | null>(null);

  const query: NasListQuery = {
    path: folder,
    offset,
    limit: NAS_PAGE_SIZE,
    sortBy,
    sortDirection: descending ? "desc" : "asc",
  };
  const shownPath = listing?.path ?? folder;
  const entries = listing?.entries ?? [];
  const paths = entries.map((e) => e.path);
  const selected = entries.filter((e) => selection.paths.has(e.path));
  const total = listing?.total ?? 0;
  const pages = Math.max(1, Math.ceil(total / NAS_PAGE_SIZE));
  const currentPage = Math.floor(offset / NAS_PAGE_SIZE) + 1;
  const working = loading || busy;
  const editing = renameEdit !== null || newFolderName !== null;
  const listed = (path: string | null): path is string => path !== null && paths.includes(path);
  const tabStop = listed(focusPath) ? focusPath : listed(selection.anchor) ? selection.anchor : (paths[0] ?? null);

  function apply(next: NasListing) {
    setListing(next);
    setSelection((s) =>
      pruneSelection(
        s,
        next.entries.map((e) => e.path),
      ),
    );
  }

  useEffect(() => {
    const gen = generation.next();
    setLoading(true);
    setError(null);
    listNasDir({ path: folder, offset, limit: NAS_PAGE_SIZE, sortBy, sortDirection: descending ? "desc" : "asc" }).then(
      (reply) => {
        if (!generation.isCurrent(gen)) return;
        apply(reply);
        setLoading(false);
      },
      (err) => {
        if (!generation.isCurrent(gen)) return;
        setError(describeError(err));
        setListing(null);
        setLoading(false);
      },
    );
    // `generation` is stable; `apply` only sets state.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folder, offset, sortBy, descending, reloads]);

  /** Runs one change; its listing (if any) replaces the table unless a newer request started. */
  async function change(action: (q: NasListQuery) => Promise<NasListing | null>) {
    const gen = generation.next();
    const q = query;
    setChangesRunning((n) => n + 1);
    setError(null);
    try {
      const reply = await action(q);
      if (generation.isCurrent(gen) && reply) apply(reply);
    } catch (err) {
      if (generation.isCurrent(gen)) setError(describeError(err));
    } finally {
      // A listing this change overtook is stale and never clears its flag itself;
      // when this change is stale too, the newer request clears it.
      if (generation.isCurrent(gen)) setLoading(false);
      setChangesRunning((n) => n - 1);
    }
  }

  /** Focus on the list's tab stop, or on the view when the list is empty. */
  function focusList(path: string | null = null) {
    const row = rowRefs.current.get(path !== null && listed(path) ? path : (tabStop ?? ""));
    if (row) row.focus();
    else containerRef.current?.focus();
  }

  useEffect(() => {
    const want = refocus.current;
    if (want === null || listing === null) return;
    refocus.current = null;
    // Only when the focus went with the rows that left, never away from where the user moved it.
    const active = document.activeElement;
    if (active !== null && active !== document.body && !containerRef.current?.contains(active)) return;
    focusList(want === true ? null : want);
    // Runs once per listing; the helpers read the render they belong to.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [listing]);

  function open(path: string) {
    setFolder(path);
    setOffset(0);
    setSelection(emptySelection);
    setMenu(null);
  }

  function openEntry(entry: NasEntry) {
    if (entry.isDir) open(entry.path);
  }

  function sortOn(column: NasSortBy) {
    if (column === sortBy) setDescending((d) => !d);
    else {
      setSortBy(column);
      setDescending(false);
    }
    setOffset(0);
  }

  function upload() {
    void change(async (q) => {
      const chosen = await openFilesDialog();
      if (chosen === null || chosen === undefined) return listNasDir(q);
      const files = Array.isArray(chosen) ? chosen : [chosen];
      if (files.length === 0) return listNasDir(q);
      let last: NasListing | null = null;
      for (const file of files) last = await uploadNasFile(q, file);
      showToast(t("feedback.filesUploaded", { count: files.length }));
      return last;
    });
  }

  function download(entry: NasEntry) {
    void change(async (q) => {
      const target = await saveFileDialog(entry.name);
      if (target !== null && target !== undefined) await downloadNasFile(entry.path, target);
      return listNasDir(q);
    });
  }

  function createFolder() {
    const name = (newFolderName ?? "").trim();
    setNewFolderName(null);
    if (name === "") return;
    void change(async (q) => {
      const reply = await createNasFolder(q, name);
      showToast(t("feedback.folderCreated", { name }));
      return reply;
    });
  }

  function rename() {
    if (!renameEdit) return;
    const { path } = renameEdit;
    const name = renameEdit.value.trim();
    setRenameEdit(null);
    focusList(path);
    if (name === "") return;
    const parent = parentPath(path);
    refocus.current = parent === "" ? name : `${parent}/${name}`;
    void change(async (q) => {
      const reply = await renameNasEntry(q, path, name);
      showToast(t("feedback.renamed", { name }));
      return reply;
    });
  }

  function startRename(path: string) {
    const entry = entries.find((e) => e.path === path);
    if (entry) setRenameEdit({ path, value: entry.name });
  }

  function deleteSelected() {
    setConfirmDelete(false);
    focusList();
    const targets = selected.map((e) => e.path);
    if (targets.length === 0) return;
    refocus.current = true;
    void change(async (q) => {
      const reply = await deleteNasEntries(q, targets);
      showToast(t("feedback.entriesDeleted", { count: targets.length }));
      return reply;
    });
  }

  function move(dropped: string[], destination: string) {
    // Only entries of this listing move: a drop from elsewhere names nothing here.
    const listed = new Set(paths);
    const moving = dropped.filter((p) => p !== destination && listed.has(p));
    if (moving.length === 0) return;
    void change(async (q) => {
      const reply = await moveNasEntries(q, moving, destination);
      showToast(t("feedback.entriesMoved", { count: moving.length }));
      return reply;
    });
  }

  // --- mouse and drag ------------------------------------------------------
  function onRowClick(event: MouseEvent, path: string) {
    event.stopPropagation();
    setMenu(null);
    setFocusPath(path);
    setSelection((s) => selectEntry(s, paths, path, event.ctrlKey || event.metaKey, event.shiftKey));
  }

  function openMenu(path: string, at: { x: number; y: number } | null) {
    if (!selection.paths.has(path)) setSelection({ paths: new Set([path]), anchor: path });
    setFocusPath(path);
    if (at) {
      setMenu({ ...at, path });
      return;
    }
    const rect = rowRefs.current.get(path)?.getBoundingClientRect();
    setMenu({ x: (rect?.left ?? 0) + 24, y: rect?.bottom ?? 0, path, fromKeyboard: true });
  }

  function onRowContextMenu(event: MouseEvent, path: string) {
    event.preventDefault();
    event.stopPropagation();
    if (menu?.fromKeyboard && menu.path === path) return;
    openMenu(path, { x: event.clientX, y: event.clientY });
  }

  function closeMenu(returnFocus: boolean) {
    const path = menu?.path ?? null;
    setMenu(null);
    if (returnFocus && path !== null) focusList(path);
  }

  function onRowFocus(event: FocusEvent, path: string) {
    if (event.target === event.currentTarget) setFocusPath(path);
  }

  function onDragStart(event: DragEvent, path: string) {
    event.dataTransfer.setData("text/plain", JSON.stringify(dragPaths(selection, paths, path)));
    event.dataTransfer.effectAllowed = "move";
  }

  const dropTarget = (destination: string) => ({
    onDragOver: (event: DragEvent) => {
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
    },
    onDrop: (event: DragEvent) => {
      event.preventDefault();
      const dropped = droppedPaths(event.dataTransfer.getData("text/plain"));
      if (dropped) move(dropped, destination);
    },
  });

  // --- keyboard ------------------------------------------------------------
  function rowPathOf(target: EventTarget): string | null {
    for (const [path, row] of rowRefs.current) if (row === target) return path;
    return null;
  }

  /** Selects `path` as arrow keys do and moves the focus with it. */
  function stepTo(path: string, range: boolean) {
    setSelection((s) => selectEntry(s, paths, path, false, range));
    setFocusPath(path);
    rowRefs.current.get(path)?.focus();
  }

  function openByKey(path: string) {
    refocus.current = true;
    open(path);
  }

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    if (editing) return;
    // Keys typed into a button, a field, the menu or the confirmation are theirs alone:
    // only the view itself and its rows act on the browser's keys.
    const row = rowPathOf(event.target);
    if (row === null && event.target !== event.currentTarget) return;
    const anchorEntry = entries.find((e) => e.path === selection.anchor);
    const current = row !== null ? entries.find((e) => e.path === row) : anchorEntry;
    if (isMenuKey(event)) {
      event.preventDefault();
      if (current) openMenu(current.path, null);
      return;
    }
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp": {
        event.preventDefault();
        const target = neighbourEntry(paths, selection.anchor, event.key === "ArrowDown" ? 1 : -1);
        if (target !== null) stepTo(target, event.shiftKey);
        return;
      }
      case "Home":
      case "End":
        if (paths.length > 0) {
          event.preventDefault();
          stepTo(event.key === "Home" ? paths[0] : paths[paths.length - 1], event.shiftKey);
        }
        return;
      case " ":
        if (row !== null) {
          event.preventDefault();
          setSelection((s) => selectEntry(s, paths, row, !event.shiftKey, event.shiftKey));
        }
        return;
      case "Enter":
        if (!current) return;
        event.preventDefault();
        if (current.isDir) openByKey(current.path);
        else if (row !== null) setSelection({ paths: new Set([row]), anchor: row });
        return;
      case "Backspace":
        if (shownPath !== "") {
          event.preventDefault();
          openByKey(parentPath(shownPath));
        }
        return;
      case "Delete":
        if (selected.length > 0) setConfirmDelete(true);
        return;
      case "F2":
        if (current) {
          event.preventDefault();
          startRename(current.path);
        }
        return;
      case "Escape":
        setSelection(emptySelection);
        setMenu(null);
        return;
      default:
        if ((event.key === "a" || event.key === "A") && (event.ctrlKey || event.metaKey)) {
          event.preventDefault();
          setSelection(selectAll(paths));
        }
    }
  }

  // --- layout --------------------------------------------------------------
  const crumbs = breadcrumbTrail(shownPath, rootLabel);
  const single = selected.length === 1 ? selected[0] : null;
  const menuEntry = menu ? entries.find((e) => e.path === menu.path) : undefined;

  const header = (column: NasSortBy, label: string, align: "left" | "right") => {
    const active = sortBy === column;
    const alignClass = align === "right" ? "text-right" : "text-left";
    if (column === "size" && folder === "") {
      return (
        <th scope="col" className={`px-3 py-2 font-medium ${alignClass}`}>
          {label}
        </th>
      );
    }
    return (
      <th
        scope="col"
        aria-sort={active ? (descending ? "descending" : "ascending") : "none"}
        className={`px-3 py-2 font-medium ${alignClass}`}
      >
        <button type="button" className="inline-flex items-center gap-1 hover:underline" onClick={() => sortOn(column)}>
          {label}
          {active && <span aria-hidden="true">{descending ? "↓" : "↑"}</span>}
        </button>
      </th>
    );
  };

  return (
    <div
      ref={containerRef}
      tabIndex={0}
      onKeyDown={onKeyDown}
      onClick={() => setMenu(null)}
      className="flex flex-col gap-3 rounded-md outline-none focus-visible:ring-2 focus-visible:ring-ring"
    >
      <nav aria-label={t("nas.rootFolder")} className="flex flex-wrap items-center gap-1 text-sm">
        {crumbs.map((crumb, i) => {
          const last = i === crumbs.length - 1;
          const content =
            crumb.label === null ? <Home role="img" aria-label={t("nas.rootFolder")} className="size-4" /> : crumb.label;
          return (
            <Fragment key={crumb.path}>
              {i > 0 && <ChevronRight aria-hidden="true" className="size-4 text-muted-foreground" />}
              {last ? (
                <span className="font-medium">{content}</span>
              ) : (
                <button
                  type="button"
                  aria-label={crumb.label === null ? t("nas.rootFolder") : undefined}
                  disabled={working}
                  className="rounded px-1 hover:bg-muted disabled:opacity-50"
                  onClick={() => open(crumb.path)}
                  {...dropTarget(crumb.path)}
                >
                  {content}
                </button>
              )}
            </Fragment>
          );
        })}
      </nav>

      <div className="flex flex-wrap items-center gap-2">
        <Button type="button" size="sm" variant="outline" disabled={working} onClick={() => setNewFolderName("")}>
          <FolderPlus aria-hidden="true" className="size-4" />
          {t("nas.newFolder")}
        </Button>
        <Button type="button" size="sm" variant="outline" disabled={working} onClick={upload}>
          <Upload aria-hidden="true" className="size-4" />
          {t("nas.upload")}
        </Button>
        {single && !single.isDir && (
          <Button type="button" size="sm" variant="outline" disabled={working} onClick={() => download(single)}>
            <Download aria-hidden="true" className="size-4" />
            {t("nas.download")}
          </Button>
        )}
        {single && (
          <Button type="button" size="sm" variant="outline" disabled={working} onClick={() => startRename(single.path)}>
            <Pencil aria-hidden="true" className="size-4" />
            {t("nas.rename")}
          </Button>
        )}
        {selected.length > 0 && (
          <Button type="button" size="sm" variant="outline" disabled={working} onClick={() => setConfirmDelete(true)}>
            <Trash2 aria-hidden="true" className="size-4" />
            {t("nas.deleteSelected")}
          </Button>
        )}
        <Button type="button" size="sm" variant="outline" disabled={working} onClick={() => setReloads((n) => n + 1)}>
          <RefreshCw aria-hidden="true" className="size-4" />
          {t("nas.refresh")}
        </Button>
        {selected.length > 0 && (
          <span className="text-sm text-muted-foreground">{t("nas.selectedCount", { count: selected.length })}</span>
        )}
      </div>

      {newFolderName !== null && (
        <div className="flex items-center gap-2">
          <Input
            autoFocus
            aria-label={t("nas.newFolderName")}
            placeholder={t("nas.newFolderName")}
            value={newFolderName}
            className="max-w-sm"
            onChange={(e) => setNewFolderName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                createFolder();
              } else if (e.key === "Escape") {
                e.stopPropagation();
                setNewFolderName(null);
              }
            }}
          />
          <Button type="button" size="sm" onClick={createFolder}>
            {t("nas.create")}
          </Button>
          <Button type="button" size="sm" variant="outline" onClick={() => setNewFolderName(null)}>
            {t("nas.cancel")}
          </Button>
        </div>
      )}

      {confirmDelete && (
        <ConfirmPanel
          icon={<Trash2 aria-hidden="true" />}
          title={t("nas.deleteWarning", { count: selected.length })}
          confirmLabel={t("nas.deleteConfirm")}
          cancelLabel={t("nas.cancel")}
          busy={busy}
          onConfirm={deleteSelected}
          onCancel={() => setConfirmDelete(false)}
        />
      )}

      {error && (
        <p role="alert" className="text-sm text-status-error">
          {error}
        </p>
      )}

      {loading && (
        <div role="status" aria-label={t("nas.listLoading")} className="flex flex-col gap-2">
          {[0, 1, 2].map((i) => (
            <div key={i} className="h-8 animate-pulse rounded bg-muted" />
          ))}
        </div>
      )}

      {!loading && !error && entries.length === 0 && (
        <p className="text-sm text-muted-foreground">{t("nas.empty")}</p>
      )}

      {entries.length > 0 && (
        <table
          role="grid"
          aria-multiselectable="true"
          aria-label={t("nas.entryList")}
          className="w-full text-sm outline-offset-2 has-[:focus-visible]:outline-2 has-[:focus-visible]:outline-ring"
        >
          <thead className="border-b border-border text-muted-foreground">
            <tr>
              {header("name", t("nas.colName"), "left")}
              {header("size", t("nas.colSize"), "right")}
              {header("modified", t("nas.colModified"), "right")}
            </tr>
          </thead>
          <tbody>
            {entries.map((entry) => {
              const isSelected = selection.paths.has(entry.path);
              const modified = entry.modified ? formatDateTime(entry.modified, locale) : null;
              return (
                <tr
                  key={entry.path}
                  ref={(el) => {
                    if (el) rowRefs.current.set(entry.path, el);
                    else rowRefs.current.delete(entry.path);
                  }}
                  tabIndex={entry.path === tabStop ? 0 : -1}
                  aria-selected={isSelected}
                  draggable
                  className={`cursor-default border-b border-border last:border-0 focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring ${isSelected ? "bg-primary/10" : "hover:bg-muted"}`}
                  onFocus={(e) => onRowFocus(e, entry.path)}
                  onClick={(e) => onRowClick(e, entry.path)}
                  onDoubleClick={() => openEntry(entry)}
                  onContextMenu={(e) => onRowContextMenu(e, entry.path)}
                  onDragStart={(e) => onDragStart(e, entry.path)}
                  {...(entry.isDir ? dropTarget(entry.path) : {})}
                >
                  <td className="px-3 py-2">
                    <span className="flex items-center gap-2">
                      {entry.isDir ? (
                        <Folder aria-hidden="true" className="size-4 shrink-0 text-primary" />
                      ) : (
                        <File aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
                      )}
                      {renameEdit?.path === entry.path ? (
                        <PanelScope onCancel={() => setRenameEdit(null)}>
                          <Input
                            autoFocus
                            aria-label={t("nas.rename")}
                            value={renameEdit.value}
                            className="h-8"
                            onClick={(e) => e.stopPropagation()}
                            onDoubleClick={(e) => e.stopPropagation()}
                            onChange={(e) => setRenameEdit({ path: entry.path, value: e.target.value })}
                            onBlur={() => setRenameEdit(null)}
                            onKeyDown={(e) => {
                              if (e.key === "Enter") {
                                e.preventDefault();
                                rename();
                              }
                            }}
                          />
                        </PanelScope>
                      ) : (
                        <span className={entry.isDir ? "font-medium" : undefined}>{entry.name}</span>
                      )}
                    </span>
                  </td>
                  <td className="px-3 py-2 text-right tabular-nums">
                    {entry.size === null ? "" : formatBytes(entry.size, locale)}
                  </td>
                  <td className="px-3 py-2 text-right tabular-nums">{modified ?? ""}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}

      {total > 0 && (
        <div className="flex items-center justify-between gap-2 text-sm">
          <span className="text-muted-foreground">{t("nas.total", { count: total })}</span>
          <div className="flex items-center gap-2">
            <Button
              type="button"
              size="sm"
              variant="outline"
              disabled={working || offset === 0}
              onClick={() => setOffset((o) => Math.max(0, o - NAS_PAGE_SIZE))}
            >
              {t("nas.previous")}
            </Button>
            <span>
              {currentPage} / {pages}
            </span>
            <Button
              type="button"
              size="sm"
              variant="outline"
              disabled={working || currentPage >= pages}
              onClick={() => setOffset((o) => o + NAS_PAGE_SIZE)}
            >
              {t("nas.next")}
            </Button>
          </div>
        </div>
      )}

      {menu && menuEntry && (
        <NasContextMenu
          x={menu.x}
          y={menu.y}
          entry={menuEntry}
          single={selected.length === 1}
          onOpen={() => openByKey(menuEntry.path)}
          onDownload={() => download(menuEntry)}
          // The field and the confirmation give focus back to what had it on opening:
          // the row, not the menu item that is gone by then.
          onRename={() => {
            focusList(menuEntry.path);
            startRename(menuEntry.path);
          }}
          onDelete={() => {
            focusList(menuEntry.path);
            setConfirmDelete(true);
          }}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}

interface NasContextMenuProps {
  x: number;
  y: number;
  entry: NasEntry;
  single: boolean;
  onOpen: () => void;
  onDownload: () => void;
  onRename: () => void;
  onDelete: () => void;
  /** `returnFocus`: put the focus back on the entry's row (the menu was dismissed, not used). */
  onClose: (returnFocus: boolean) => void;
}

/** The row menu. It takes the focus when it opens; arrows move within it, Escape and Tab leave it. */
export function NasContextMenu({ x, y, entry, single, onOpen, onDownload, onRename, onDelete, onClose }: NasContextMenuProps) {
  const { t } = useTranslation();
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, []);

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    const items = [...(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const focusAt = (i: number) => items[(i + items.length) % items.length]?.focus();
    // Nothing typed in the menu reaches the browser's own keys.
    event.stopPropagation();
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        focusAt(at + 1);
        return;
      case "ArrowUp":
        event.preventDefault();
        focusAt(at < 0 ? -1 : at - 1);
        return;
      case "Home":
        event.preventDefault();
        focusAt(0);
        return;
      case "End":
        event.preventDefault();
        focusAt(-1);
        return;
      case "Escape":
      case "Tab":
        event.preventDefault();
        onClose(true);
        return;
      default:
        if (isMenuKey(event)) event.preventDefault();
    }
  }

  function onBlur(event: FocusEvent<HTMLDivElement>) {
    const next = event.relatedTarget as Node | null;
    if (next !== null && !menuRef.current?.contains(next)) onClose(false);
  }

  const item = (label: string, icon: ReactNode, run: () => void, destructive = false) => (
    <button
      type="button"
      role="menuitem"
      tabIndex={-1}
      className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm outline-none hover:bg-muted focus-visible:bg-muted focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${destructive ? "text-status-error" : ""}`}
      onClick={(e) => {
        e.stopPropagation();
        onClose(false);
        run();
      }}
    >
      {icon}
      {label}
    </button>
  );
  return (
    <div
      ref={menuRef}
      role="menu"
      aria-label={t("nas.entryMenu", { name: entry.name })}
      style={{ position: "fixed", left: x, top: y }}
      className="z-50 min-w-40 rounded-md border border-border bg-background py-1 shadow-md"
      onKeyDown={onKeyDown}
      onBlur={onBlur}
    >
      {single &&
        (entry.isDir
          ? item(t("nas.open"), <FolderOpen aria-hidden="true" className="size-4" />, onOpen)
          : item(t("nas.download"), <Download aria-hidden="true" className="size-4" />, onDownload))}
      {single && item(t("nas.rename"), <Pencil aria-hidden="true" className="size-4" />, onRename)}
      {item(t("nas.deleteSelected"), <Trash2 aria-hidden="true" className="size-4" />, onDelete, true)}
    </div>
  );
}
