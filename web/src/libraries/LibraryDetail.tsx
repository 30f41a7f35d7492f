import { ArrowLeft, LibraryBig, Lock, LockOpen, Pencil, Trash2, UserCog } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ContentsBrowser } from "../contents/ContentsBrowser";
import { contentsAccess } from "../contents/paths";
import { OwnerBadge } from "../groups/badges";
import { HistoryLimitCard } from "../historyLimit/HistoryLimitCard";
import { describeError } from "../i18n/describeError";
import { formatBytes, formatDateTime } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { useSessionStore } from "../session/sessionStore";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { IconButton } from "../ui/icon-button";
import { IconTile } from "../ui/icon-tile";
import { showToast } from "../ui/toast-store";
import { setLibraryStatus, type Library } from "./api";
import { libraryIdentity } from "./helpers";
import { DeleteLibraryPanel, RenameLibraryPanel, TransferLibraryPanel } from "./LibraryPanels";
import { LibrarySharesCard } from "./LibrarySharesCard";
import { EncryptedPill, LibraryStatusPill, RelativeTime } from "./LibraryTable";

export interface LibraryDetailProps {
  library: Library;
  onBack: () => void;
  onChanged: (library: Library) => void;
  onDeleted: () => void;
}

type Panel = "rename" | "transfer" | "delete" | null;

/** One library: header with its actions, the open action panel, shares, details, contents and history rule. */
export function LibraryDetail({ library, onBack, onChanged, onDeleted }: LibraryDetailProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const edition = useSessionStore((s) => (s.phase.kind === "connected" ? s.phase.session.edition : "ce"));
  const [panel, setPanel] = useState<Panel>(null);
  const [statusBusy, setStatusBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sharesBusy, setSharesBusy] = useState(false);
  const [contentsBusy, setContentsBusy] = useState(false);
  const [historyBusy, setHistoryBusy] = useState(false);

  const headerBusy = statusBusy || sharesBusy || contentsBusy || historyBusy || panel !== null;
  const embeddedDisabled = statusBusy || panel !== null || contentsBusy || historyBusy;
  const readOnly = library.status === "read-only";

  function openPanel(next: Panel) {
    setError(null);
    setPanel(next);
  }

  async function toggleStatus() {
    setStatusBusy(true);
    setError(null);
    try {
      const updated = await setLibraryStatus(library.id, readOnly ? "normal" : "read-only");
      showToast(t(readOnly ? "feedback.libraryWritable" : "feedback.libraryReadOnly"));
      onChanged(updated);
    } catch (err) {
      setError(describeError(err));
    } finally {
      setStatusBusy(false);
    }
  }

  const modifiedText = library.lastModified === null ? null : formatDateTime(library.lastModified, locale);

  return (
    <div className="flex flex-col gap-4">
      <div>
        <Button type="button" variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft aria-hidden="true" className="size-4" />
          {t("libraries.back")}
        </Button>
      </div>

      <Card>
        <CardContent className="flex flex-wrap items-center justify-between gap-4 p-6">
          <div className="flex min-w-0 items-start gap-3">
            <IconTile variant="storage" size="lg">
              <LibraryBig aria-hidden="true" />
            </IconTile>
            <div className="flex min-w-0 flex-col gap-2">
              <div className="flex min-w-0 flex-wrap items-center gap-2">
                <h2 className="truncate text-xl font-semibold">{library.name}</h2>
                {library.encrypted && <EncryptedPill />}
                <LibraryStatusPill library={library} />
              </div>
              <OwnerBadge identity={libraryIdentity(library)} />
            </div>
          </div>
          <div className="flex flex-wrap items-center gap-6">
            <dl className="flex gap-6 text-sm">
              <div>
                <dt className="text-xs text-muted-foreground">{t("libraries.colStorage")}</dt>
                <dd className="font-mono">{formatBytes(library.size, locale)}</dd>
                <dd className="text-xs text-muted-foreground">
                  {t("libraries.fileCountLabel", { count: library.fileCount })}
                </dd>
              </div>
              <div>
                <dt className="text-xs text-muted-foreground">{t("libraries.colModified")}</dt>
                <dd>
                  <RelativeTime value={library.lastModified} now={Date.now()} />
                </dd>
              </div>
            </dl>
            <div role="group" aria-label={t("libraries.detailActions")} className="flex items-center gap-1">
              <IconButton label={t("libraries.rename")} disabled={headerBusy} onClick={() => openPanel("rename")}>
                <Pencil aria-hidden="true" className="size-4" />
              </IconButton>
              {readOnly ? (
                <IconButton label={t("libraries.makeWritable")} disabled={headerBusy} onClick={() => void toggleStatus()}>
                  <LockOpen aria-hidden="true" className="size-4" />
                </IconButton>
              ) : (
                <IconButton label={t("libraries.makeReadOnly")} disabled={headerBusy} onClick={() => void toggleStatus()}>
                  <Lock aria-hidden="true" className="size-4" />
                </IconButton>
              )}
              <IconButton label={t("libraries.transfer")} disabled={headerBusy} onClick={() => openPanel("transfer")}>
                <UserCog aria-hidden="true" className="size-4" />
              </IconButton>
              <div aria-hidden="true" className="mx-1 h-6 w-px bg-border" />
              <IconButton label={t("libraries.delete")} destructive disabled={headerBusy} onClick={() => openPanel("delete")}>
                <Trash2 aria-hidden="true" className="size-4" />
              </IconButton>
            </div>
          </div>
        </CardContent>
      </Card>

      {error !== null && (
        <p role="alert" className="rounded-md border border-status-error px-3 py-2 text-sm text-status-error">
          {error}
        </p>
      )}

      {panel === "rename" && (
        <RenameLibraryPanel
          library={library}
          onCancel={() => setPanel(null)}
          onDone={(updated) => {
            setPanel(null);
            showToast(t("feedback.renamed", { name: updated.name }));
            onChanged(updated);
          }}
        />
      )}
      {panel === "transfer" && (
        <TransferLibraryPanel
          library={library}
          onCancel={() => setPanel(null)}
          onDone={(updated) => {
            setPanel(null);
            showToast(t("feedback.ownershipTransferred", { name: updated.ownerName }));
            onChanged(updated);
          }}
        />
      )}
      {panel === "delete" && (
        <DeleteLibraryPanel
          library={library}
          onCancel={() => setPanel(null)}
          onDone={() => {
            setPanel(null);
            showToast(t("feedback.libraryTrashed", { name: library.name }));
            onDeleted();
          }}
        />
      )}

      {/* Keyed by the owner: a transfer without kept shares drops them on the server, so the table loads afresh. */}
      <LibrarySharesCard
        key={`${library.id}\u0000${library.owner}`}
        library={library}
        disabled={embeddedDisabled}
        onBusyChange={setSharesBusy}
      />

      <Card>
        <CardHeader>
          <h3 className="font-semibold">{t("libraries.detailsHeading")}</h3>
        </CardHeader>
        <CardContent>
          <dl className="grid grid-cols-[max-content_1fr] gap-x-6 gap-y-2 text-sm">
            <dt className="text-muted-foreground">{t("libraries.lastModified")}</dt>
            <dd>
              {modifiedText ?? <span className="text-muted-foreground">{t("libraries.modifiedUnknown")}</span>}
            </dd>
            <dt className="text-muted-foreground">{t("libraries.encrypted")}</dt>
            <dd>
              {library.encrypted ? (
                <span className="inline-flex items-center gap-1">
                  <Lock aria-hidden="true" className="size-3.5" />
                  {t("libraries.encryptedYes")}
                </span>
              ) : (
                "—"
              )}
            </dd>
            <dt className="text-muted-foreground">{t("libraries.identifier")}</dt>
            <dd className="truncate font-mono" title={library.id}>
              {library.id}
            </dd>
          </dl>
        </CardContent>
      </Card>

      <Card>
        <CardContent className="p-6">
          <ContentsBrowser
            repoId={library.id}
            access={contentsAccess(library.encrypted, edition)}
            disabled={embeddedDisabled}
            onBusyChange={setContentsBusy}
          />
        </CardContent>
      </Card>

      <Card>
        <CardContent className="p-6">
          <HistoryLimitCard repoId={library.id} disabled={embeddedDisabled} onBusyChange={setHistoryBusy} />
        </CardContent>
      </Card>
    </div>
  );
}
