import { Ban, ChevronRight, Download, File, Folder, FolderOpen, Lock, Trash2 } from "lucide-react";
import { Fragment, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { saveFileDialog } from "../ipc";
import { createGeneration } from "../lib/generation";
import { useLocale } from "../lib/useLocale";
import { deleteDirent, downloadDirentTo, listLibraryContents, type ContentEntry, type LibraryContents } from "../libraries/api";
import { Button } from "../ui/button";
import { ConfirmPanel } from "../ui/confirm-panel";
import { IconButton } from "../ui/icon-button";
import { showToast } from "../ui/toast-store";
import {
  contentsBreadcrumbs,
  contentsPageSize,
  isEntryDeletedFailure,
  joinEntryPath,
  joinFolderPath,
  proposedFileName,
  sortContentEntries,
  type ContentsAccess,
} from "./paths";

export interface ContentsBrowserProps {
  repoId: string;
  access: ContentsAccess;
  /** The host is busy: every control is disabled. */
  disabled: boolean;
  /** True when a delete or download starts (before the save dialog opens), false when it ends. */
  onBusyChange: (busy: boolean) => void;
  /** Told the folder shown whenever it changes. */
  onDirChange?: (folder: string) => void;
  /** A change to a new defined value reloads the requested folder. */
  reloadSignal?: unknown;
}

interface PendingDelete {
  entry: ContentEntry;
  folder: string;
}

export function ContentsBrowser({ repoId, access, disabled, onBusyChange, onDirChange, reloadSignal }: ContentsBrowserProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const generation = useRef(createGeneration()).current;
  const [requested, setRequested] = useState("/");
  const [listing, setListing] = useState<LibraryContents | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [page, setPage] = useState(1);
  const [pendingDelete, setPendingDelete] = useState<PendingDelete | null>(null);
  const [reloads, setReloads] = useState(0);
  const seenSignal = useRef(reloadSignal);

  const listable = access === "allowed" || access === "unknown";
  const shown = listing?.parentDir ?? requested;

  useEffect(() => {
    if (reloadSignal !== undefined && !Object.is(reloadSignal, seenSignal.current)) {
      seenSignal.current = reloadSignal;
      setReloads((n) => n + 1);
    }
  }, [reloadSignal]);

  useEffect(() => {
    if (!listable) return;
    const gen = generation.next();
    setLoading(true);
    setError(null);
    listLibraryContents(repoId, requested).then(
      (reply) => {
        if (!generation.isCurrent(gen)) return;
        setListing(reply);
        setPage(1);
        setLoading(false);
      },
      (err: unknown) => {
        if (!generation.isCurrent(gen)) return;
        setError(describeError(err));
        setListing(null);
        setLoading(false);
      },
    );
  }, [repoId, access, listable, requested, reloads, generation]);

  useEffect(() => () => generation.invalidate(), [generation]);

  const onDirChangeRef = useRef(onDirChange);
  onDirChangeRef.current = onDirChange;
  useEffect(() => {
    setPendingDelete(null);
    onDirChangeRef.current?.(shown);
  }, [shown]);

  const onBusyRef = useRef(onBusyChange);
  onBusyRef.current = onBusyChange;
  const runAction = useCallback(async (action: () => Promise<void>) => {
    onBusyRef.current(true);
    setError(null);
    try {
      await action();
    } catch (err) {
      setError(describeError(err));
    } finally {
      onBusyRef.current(false);
    }
  }, []);

  const sorted = useMemo(() => sortContentEntries(listing?.entries ?? [], locale), [listing, locale]);

  if (access === "encrypted") {
    return <Notice icon={<Lock aria-hidden="true" />} text={t("errors.encryptedLibraryNotBrowsable")} />;
  }
  if (access === "editionDisabled") {
    return <Notice icon={<Ban aria-hidden="true" />} text={t("errors.contentBrowsingDisabled")} />;
  }

  function confirmDelete() {
    const pending = pendingDelete;
    setPendingDelete(null);
    if (!pending || pending.folder !== shown) return;
    const folder = shown;
    const name = pending.entry.name;
    void runAction(async () => {
      const gen = generation.next();
      let reply: LibraryContents;
      try {
        reply = await deleteDirent(repoId, joinEntryPath(folder, name), folder);
      } catch (err) {
        if (!isEntryDeletedFailure(err)) throw err;
        // Deleted, but the folder could not be listed again: the old rows are
        // stale, so they give way to the listing's error.
        if (!generation.isCurrent(gen)) return;
        setListing(null);
        setPage(1);
        setLoading(false);
        setError(describeError(err));
        showToast(t("feedback.fileDeleted", { name }));
        return;
      }
      if (!generation.isCurrent(gen)) return;
      setListing(reply);
      setPage(1);
      setLoading(false);
      showToast(t("feedback.fileDeleted", { name }));
    });
  }

  function download(entry: ContentEntry) {
    const folder = shown;
    void runAction(async () => {
      const target = await saveFileDialog(proposedFileName(entry.name));
      if (target === null || target === undefined) return;
      await downloadDirentTo(repoId, joinEntryPath(folder, entry.name), target);
      showToast(t("feedback.downloadedTo", { path: target }));
    });
  }

  const crumbs = contentsBreadcrumbs(shown);
  const total = sorted.length;
  const pages = Math.max(1, Math.ceil(total / contentsPageSize));
  const rows = sorted.slice((page - 1) * contentsPageSize, page * contentsPageSize);
  const actionsDisabled = disabled || loading;

  return (
    <div className="flex flex-col gap-3">
      <nav aria-label={t("contents.path")} className="flex flex-wrap items-center gap-1 text-sm">
        {crumbs.map((crumb, i) => (
          <Fragment key={crumb.path}>
            {i > 0 && <ChevronRight aria-hidden="true" className="size-3.5 text-muted-foreground" />}
            {i === crumbs.length - 1 ? (
              <span className="px-1 font-medium" aria-current="location">
                {crumb.label}
              </span>
            ) : (
              <Button
                type="button"
                variant="ghost"
                size="sm"
                className="h-7 px-1"
                disabled={disabled}
                onClick={() => setRequested(crumb.path)}
              >
                {crumb.label}
              </Button>
            )}
          </Fragment>
        ))}
      </nav>
      {error !== null && (
        <p role="alert" className="rounded-md border border-status-error px-3 py-2 text-sm text-status-error">
          {error}
        </p>
      )}
      {loading && (
        <div role="status" aria-busy="true" aria-label={t("contents.loading")} className="flex flex-col gap-2">
          {Array.from({ length: 3 }, (_, i) => (
            <div key={i} className="h-8 animate-pulse rounded bg-muted" />
          ))}
        </div>
      )}
      {!loading && error === null && listing !== null && total === 0 && (
        <div className="flex flex-col items-center gap-2 py-6 text-sm text-muted-foreground">
          <FolderOpen aria-hidden="true" className="size-6" />
          <p>{t("contents.empty")}</p>
        </div>
      )}
      {pendingDelete && (
        <ConfirmPanel
          icon={<Trash2 aria-hidden="true" />}
          title={t("contents.deleteConfirmTitle")}
          message={pendingDelete.entry.name}
          extra={t("contents.deleteIrreversible")}
          confirmLabel={t("contents.delete")}
          cancelLabel={t("shares.cancel")}
          busy={disabled || loading}
          onConfirm={confirmDelete}
          onCancel={() => setPendingDelete(null)}
        />
      )}
      {rows.length > 0 && (
        <div className="overflow-x-auto">
          <table className="w-full text-sm">
            <thead>
              <tr className="border-b border-border text-left text-xs text-muted-foreground">
                <th className="px-3 py-2 font-medium">{t("contents.columnName")}</th>
                <th className="px-3 py-2 text-right font-medium">{t("contents.columnSize")}</th>
                <th className="px-3 py-2">
                  <span className="sr-only">{t("contents.columnActions")}</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.map((entry, i) => (
                <tr key={`${i}:${entry.name}`} className="border-b border-border last:border-0">
                  <td className="max-w-0 px-3 py-1.5">
                    {entry.isFile ? (
                      <span className="flex min-w-0 items-center gap-2">
                        <File aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
                        <span className="truncate">{entry.name}</span>
                      </span>
                    ) : (
                      <Button
                        type="button"
                        variant="ghost"
                        size="sm"
                        className="h-7 max-w-full justify-start px-1"
                        disabled={disabled}
                        onClick={() => setRequested(joinFolderPath(shown, entry.name))}
                      >
                        <Folder aria-hidden="true" className="size-4 shrink-0 text-primary" />
                        <span className="truncate">{entry.name}</span>
                      </Button>
                    )}
                  </td>
                  <td className="whitespace-nowrap px-3 py-1.5 text-right font-mono text-xs">{entry.sizeText ?? ""}</td>
                  <td className="w-24 px-3 py-1.5">
                    <div className="flex justify-end gap-1">
                      {entry.isFile && (
                        <IconButton label={t("contents.download")} disabled={actionsDisabled} onClick={() => download(entry)}>
                          <Download aria-hidden="true" className="size-4" />
                        </IconButton>
                      )}
                      <IconButton
                        label={t("contents.delete")}
                        destructive
                        disabled={actionsDisabled}
                        onClick={() => setPendingDelete({ entry, folder: shown })}
                      >
                        <Trash2 aria-hidden="true" className="size-4" />
                      </IconButton>
                    </div>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {total > 0 && (
        <div className="flex items-center justify-between gap-4 text-sm">
          <span className="text-muted-foreground">{t("contents.total", { count: total })}</span>
          <div className="flex items-center gap-2">
            <Button
              type="button"
              variant="outline"
              size="sm"
              disabled={disabled || page <= 1}
              onClick={() => setPage((p) => p - 1)}
            >
              {t("contents.previous")}
            </Button>
            <span data-testid="contents-page">
              {page} / {pages}
            </span>
            <Button
              type="button"
              variant="outline"
              size="sm"
              disabled={disabled || page >= pages}
              onClick={() => setPage((p) => p + 1)}
            >
              {t("contents.next")}
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}

function Notice({ icon, text }: { icon: ReactNode; text: string }) {
  return (
    <div className="flex flex-col items-center gap-2 py-6 text-center text-sm text-muted-foreground [&>svg]:size-6">
      {icon}
      <p>{text}</p>
    </div>
  );
}
