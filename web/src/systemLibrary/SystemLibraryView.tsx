import { Archive, CircleAlert, Upload } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ContentsBrowser } from "../contents/ContentsBrowser";
import { HistoryLimitCard } from "../historyLimit/HistoryLimitCard";
import { describeError } from "../i18n/describeError";
import { openFilesDialog } from "../ipc";
import { systemLibrary, type SystemLibrary } from "../libraries/api";
import { Button } from "../ui/button";
import { Card, CardContent } from "../ui/card";
import { IconTile } from "../ui/icon-tile";
import { chosenPaths, runUploadBatch } from "./uploadBatch";

/** The server's system library: browse it, upload into the folder shown, edit its history rule. */
export function SystemLibraryView() {
  const { t } = useTranslation();
  const [library, setLibrary] = useState<SystemLibrary | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [browserBusy, setBrowserBusy] = useState(false);
  const [cardBusy, setCardBusy] = useState(false);
  const [progress, setProgress] = useState<string | null>(null);
  const [names, setNames] = useState<string[]>([]);
  const [reloadCount, setReloadCount] = useState(0);
  const currentFolder = useRef("/");
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    systemLibrary().then(
      (record) => {
        if (mounted.current) setLibrary(record);
      },
      (err: unknown) => {
        if (mounted.current) setLoadError(describeError(err));
      },
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  const busy = uploading || browserBusy || cardBusy;

  async function upload() {
    const paths = chosenPaths(await openFilesDialog());
    if (paths.length === 0 || !mounted.current) return;
    const target = currentFolder.current;
    setUploading(true);
    setError(null);
    setNames([]);
    const result = await runUploadBatch(paths, target, {
      progress: (position, total) => {
        if (mounted.current) setProgress(t("systemLibrary.progress", { current: position, total }));
      },
      uploaded: (list) => {
        if (mounted.current) setNames(list);
      },
    });
    if (!mounted.current) return;
    if (result.failed) setError(describeError(result.error));
    if (result.names.length > 0) setReloadCount((n) => n + 1);
    setProgress(null);
    setUploading(false);
  }

  if (library === null && loadError === null) {
    return (
      <Card role="status" aria-label={t("contents.loading")}>
        <CardContent className="flex flex-col gap-3 p-6">
          {Array.from({ length: 3 }, (_, i) => (
            <div key={i} className="h-4 animate-pulse rounded bg-muted" style={{ width: `${80 - i * 20}%` }} />
          ))}
        </CardContent>
      </Card>
    );
  }

  if (library === null) {
    return (
      <Card role="alert" className="border-status-error">
        <CardContent className="flex items-center gap-3 p-6 text-sm text-status-error">
          <CircleAlert aria-hidden="true" className="size-5 shrink-0" />
          <p>{loadError}</p>
        </CardContent>
      </Card>
    );
  }

  return (
    <div className="flex flex-col gap-4">
      <Card>
        <CardContent className="flex flex-col gap-4 p-6">
          <div className="flex items-start gap-3">
            <IconTile size="lg" className="bg-[#fef3c7] text-[#b45309]">
              <Archive aria-hidden="true" />
            </IconTile>
            <div className="min-w-0">
              <h2 className="truncate text-xl font-semibold">{library.name}</h2>
              {library.description !== "" && <p className="text-sm">{library.description}</p>}
              <p className="text-sm text-muted-foreground">{t("systemLibrary.explanation")}</p>
            </div>
          </div>
          {error !== null && (
            <p role="alert" className="rounded-md border border-status-error px-3 py-2 text-sm text-status-error">
              {error}
            </p>
          )}
          <div className="flex flex-wrap items-center gap-3">
            <Button type="button" disabled={busy} onClick={() => void upload()}>
              <Upload aria-hidden="true" className="size-4" />
              {t("systemLibrary.upload")}
            </Button>
            {progress !== null && (
              <span className="text-sm text-muted-foreground" data-testid="upload-progress">
                {progress}
              </span>
            )}
          </div>
          {names.length > 0 && <p className="text-sm">{t("systemLibrary.uploaded", { names: names.join(", ") })}</p>}
        </CardContent>
      </Card>
      <Card>
        <CardContent className="p-6">
          <ContentsBrowser
            repoId={library.id}
            access="allowed"
            disabled={busy}
            onBusyChange={setBrowserBusy}
            onDirChange={(folder) => {
              currentFolder.current = folder;
            }}
            reloadSignal={reloadCount}
          />
        </CardContent>
      </Card>
      <Card>
        <CardContent className="p-6">
          <HistoryLimitCard repoId={library.id} disabled={busy} onBusyChange={setCardBusy} />
        </CardContent>
      </Card>
    </div>
  );
}
