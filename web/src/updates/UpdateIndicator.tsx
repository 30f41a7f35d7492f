import { Download, LoaderCircle, RefreshCw } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/button";
import { StatusPill } from "../ui/status-pill";
import { showToast } from "../ui/toast-store";
import { chooseNotes } from "./notes";
import { ReleaseNotes } from "./ReleaseNotes";
import { updateStore, useUpdateStore, type UpdateStore } from "./updateStore";

export interface UpdateIndicatorProps {
  /** Only tests pass their own store; the frames use the page's one. */
  store?: UpdateStore;
}

/**
 * The header's update widget. Each frame mounts its own, so every frame
 * change reads the version again and runs a background check.
 */
export function UpdateIndicator({ store = updateStore }: UpdateIndicatorProps) {
  const { t, i18n } = useTranslation();
  const version = useUpdateStore((s) => s.version, store);
  const phase = useUpdateStore((s) => s.phase, store);
  // Survives while the popover is hidden by another phase, so a re-offered update shows it again.
  const [notesOpen, setNotesOpen] = useState(false);
  const popoverId = useId();

  useEffect(() => {
    const { loadVersion, check } = store.getState();
    void loadVersion();
    void check({ silent: true });
  }, [store]);

  async function checkManually() {
    await store.getState().check({ silent: false });
    if (store.getState().phase.kind === "idle") showToast(t("updates.upToDate"));
  }

  function startDownload() {
    setNotesOpen(false);
    void store.getState().download();
  }

  const busy = phase.kind === "checking" || phase.kind === "downloading";
  // Nothing to show: leave no empty item in the header row.
  if (version === null && (phase.kind === "idle" || phase.kind === "checking")) return null;

  return (
    <div className="flex items-center gap-2">
      {phase.kind === "available" && (
        <div className="relative">
          <Button
            type="button"
            variant="outline"
            size="sm"
            aria-expanded={notesOpen}
            aria-controls={notesOpen ? popoverId : undefined}
            onClick={() => setNotesOpen((open) => !open)}
          >
            <Download aria-hidden="true" className="size-4" />
            {t("updates.available", { version: phase.version })}
          </Button>
          {notesOpen && (
            <div
              id={popoverId}
              role="dialog"
              aria-label={t("updates.notesTitle", { version: phase.version })}
              className="absolute right-0 top-full z-50 mt-2 w-96 rounded-lg border bg-white shadow-lg"
            >
              <div className="border-b px-4 py-3 text-sm font-semibold">
                {t("updates.notesTitle", { version: phase.version })}
              </div>
              <div className="max-h-64 overflow-y-auto px-4 py-3">
                <NotesBody
                  text={chooseNotes(i18n.language, phase.notes, phase.notesByLang)}
                  missing={t("updates.notesMissing")}
                />
              </div>
              <div className="flex justify-end gap-2 border-t px-4 py-3">
                <Button type="button" variant="outline" size="sm" onClick={() => setNotesOpen(false)}>
                  {t("updates.later")}
                </Button>
                <Button type="button" size="sm" onClick={startDownload}>
                  {t("updates.downloadNow")}
                </Button>
              </div>
            </div>
          )}
        </div>
      )}

      {phase.kind === "downloading" && (
        <span role="status" className="flex items-center gap-1.5 text-xs text-muted-foreground">
          <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />
          {phase.percent === null
            ? t("updates.downloading")
            : t("updates.downloadingPercent", { percent: phase.percent })}
        </span>
      )}

      {phase.kind === "ready" && (
        <>
          <StatusPill status="info">{t("updates.ready", { version: phase.version })}</StatusPill>
          <Button type="button" variant="outline" size="sm" onClick={() => void store.getState().install()}>
            <RefreshCw aria-hidden="true" className="size-4" />
            {t("updates.restartNow")}
          </Button>
        </>
      )}

      {phase.kind === "failed" && (
        <p role="alert" className="text-xs text-destructive">
          {t("updates.failed")} {phase.message}
        </p>
      )}

      {version !== null && (
        <button
          type="button"
          title={t("updates.checkNow")}
          disabled={busy}
          onClick={() => void checkManually()}
          className="rounded px-1 font-mono text-xs text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50"
        >
          v{version}
        </button>
      )}
    </div>
  );
}

function NotesBody({ text, missing }: { text: string | null; missing: string }) {
  if (text === null) return <p className="text-sm text-muted-foreground">{missing}</p>;
  return <ReleaseNotes text={text} />;
}
