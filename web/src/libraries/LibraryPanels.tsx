import { Pencil, Trash2, TriangleAlert, UserCog } from "lucide-react";
import { useId, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { codeText } from "../lib/codeText";
import { useTransferShareRule } from "../session/serverVersion";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { cn } from "../ui/cn";
import { Input, Label } from "../ui/form";
import {
  deleteLibrary,
  emptyLibraryTrash,
  purgeLibrary,
  renameLibrary,
  transferLibrary,
  type Library,
  type TrashLibrary,
} from "./api";
import { canRename, emptyTrashConfirmed, purgeConfirmed } from "./confirmations";
import { usePanel } from "../ui/use-panel";

/** Runs one panel command: busy while it runs, its failure kept as text. */
function useRunner() {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  async function run<T>(action: () => Promise<T>, onDone: (value: T) => void) {
    setRunning(true);
    setError(null);
    let value: T;
    try {
      value = await action();
    } catch (err) {
      setRunning(false);
      setError(describeError(err));
      return;
    }
    setRunning(false);
    onDone(value);
  }
  return { running, error, run };
}

interface PanelFrameProps {
  title: string;
  icon: ReactNode;
  destructive?: boolean;
  error: string | null;
  actionLabel: string;
  actionEnabled: boolean;
  actionDestructive?: boolean;
  running: boolean;
  cancelLabel: string;
  onSubmit: () => void;
  onCancel: () => void;
  children: ReactNode;
}

function PanelFrame({
  title,
  icon,
  destructive = false,
  error,
  actionLabel,
  actionEnabled,
  actionDestructive = false,
  running,
  cancelLabel,
  onSubmit,
  onCancel,
  children,
}: PanelFrameProps) {
  const panel = usePanel({ onCancel, busy: running });
  function submit(event: FormEvent) {
    event.preventDefault();
    if (actionEnabled && !running) onSubmit();
  }
  return (
    <Card {...panel} role="group" aria-label={title} className={cn(destructive && "border-status-error")}>
      <CardHeader>
        <h2 className={cn("flex items-center gap-2 font-semibold [&>svg]:size-4", destructive && "text-status-error")}>
          {icon}
          {title}
        </h2>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-3" onSubmit={submit}>
          {children}
          {error !== null && (
            <p role="alert" className="text-sm text-status-error">
              {error}
            </p>
          )}
          <div className="flex gap-2">
            <Button
              type="submit"
              variant={actionDestructive ? "destructive" : "default"}
              disabled={!actionEnabled || running}
            >
              {actionLabel}
            </Button>
            <Button type="button" variant="ghost" disabled={running} onClick={onCancel}>
              {cancelLabel}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}

export interface LibraryPanelProps {
  library: Library;
  onDone: (library: Library) => void;
  onCancel: () => void;
}

export function RenameLibraryPanel({ library, onDone, onCancel }: LibraryPanelProps) {
  const { t } = useTranslation();
  const ids = useId();
  const [name, setName] = useState(library.name);
  const { running, error, run } = useRunner();
  return (
    <PanelFrame
      title={t("libraries.renameTitle")}
      icon={<Pencil aria-hidden="true" />}
      error={error}
      actionLabel={t("libraries.save")}
      actionEnabled={canRename(name, library.name)}
      running={running}
      cancelLabel={t("libraries.cancel")}
      onSubmit={() => void run(() => renameLibrary(library.id, name), onDone)}
      onCancel={onCancel}
    >
      <Label htmlFor={`${ids}-name`}>{t("libraries.newName")}</Label>
      <Input id={`${ids}-name`} value={name} disabled={running} onChange={(e) => setName(e.target.value)} />
    </PanelFrame>
  );
}

export function TransferLibraryPanel({ library, onDone, onCancel }: LibraryPanelProps) {
  const { t } = useTranslation();
  const ids = useId();
  const [owner, setOwner] = useState("");
  const [keepShares, setKeepShares] = useState(false);
  const rule = useTransferShareRule();
  // `reshare` is still sent: it is what the server is asked, and what a later server honours.
  const reshare = rule.alwaysKeeps || keepShares;
  const { running, error, run } = useRunner();
  return (
    <PanelFrame
      title={t("libraries.transferTitle")}
      icon={<UserCog aria-hidden="true" />}
      error={error}
      actionLabel={t("libraries.transferAction")}
      actionEnabled={owner.trim() !== ""}
      running={running}
      cancelLabel={t("libraries.cancel")}
      onSubmit={() => void run(() => transferLibrary(library.id, owner, reshare), onDone)}
      onCancel={onCancel}
    >
      <Label htmlFor={`${ids}-owner`}>{t("libraries.newOwner")}</Label>
      <Input
        id={`${ids}-owner`}
        type="text"
        inputMode="email"
        value={owner}
        disabled={running}
        placeholder={t("libraries.newOwnerPlaceholder")}
        aria-describedby={`${ids}-owner-hint`}
        onChange={(e) => setOwner(e.target.value)}
      />
      <p id={`${ids}-owner-hint`} className="text-xs text-muted-foreground">
        {codeText(t("libraries.newOwnerHint"))}
      </p>
      <div className="flex items-center gap-2 text-sm">
        <input
          id={`${ids}-keep`}
          type="checkbox"
          checked={reshare}
          disabled={running || rule.alwaysKeeps}
          aria-describedby={`${ids}-keep-hint`}
          onChange={(e) => setKeepShares(e.target.checked)}
        />
        <label htmlFor={`${ids}-keep`}>{t("libraries.keepShares")}</label>
      </div>
      {rule.alwaysKeeps ? (
        <p id={`${ids}-keep-hint`} className="text-xs text-muted-foreground">
          {t("libraries.keepSharesAlways", { version: rule.version })}
        </p>
      ) : (
        <p id={`${ids}-keep-hint`} className="text-xs text-status-warning">
          {t("libraries.keepSharesHint")}
        </p>
      )}
    </PanelFrame>
  );
}

export interface DeleteLibraryPanelProps {
  library: Library;
  onDone: () => void;
  onCancel: () => void;
}

export function DeleteLibraryPanel({ library, onDone, onCancel }: DeleteLibraryPanelProps) {
  const { t } = useTranslation();
  const { running, error, run } = useRunner();
  return (
    <PanelFrame
      title={t("libraries.deleteTitle")}
      icon={<Trash2 aria-hidden="true" />}
      error={error}
      actionLabel={t("libraries.deleteConfirm")}
      actionEnabled
      actionDestructive
      running={running}
      cancelLabel={t("libraries.cancel")}
      onSubmit={() => void run(() => deleteLibrary(library.id), onDone)}
      onCancel={onCancel}
    >
      <p className="break-all font-mono text-sm">{library.name}</p>
      <p className="text-sm text-muted-foreground">{t("libraries.deleteToTrashNotice")}</p>
    </PanelFrame>
  );
}

export interface PurgeLibraryPanelProps {
  row: TrashLibrary;
  onDone: () => void;
  onCancel: () => void;
}

export function PurgeLibraryPanel({ row, onDone, onCancel }: PurgeLibraryPanelProps) {
  const { t } = useTranslation();
  const ids = useId();
  const [typed, setTyped] = useState("");
  const { running, error, run } = useRunner();
  return (
    <PanelFrame
      title={t("libraries.purgeTitle")}
      icon={<TriangleAlert aria-hidden="true" />}
      destructive
      error={error}
      actionLabel={t("libraries.purge")}
      actionEnabled={purgeConfirmed(typed, row.name)}
      actionDestructive
      running={running}
      cancelLabel={t("libraries.cancel")}
      onSubmit={() => void run(() => purgeLibrary(row.id), onDone)}
      onCancel={onCancel}
    >
      <p className="text-sm font-medium text-status-error">{t("libraries.purgeWarning")}</p>
      <Label htmlFor={`${ids}-typed`}>{t("libraries.purgeConfirmHint")}</Label>
      <p className="break-all font-mono text-sm">{row.name}</p>
      <Input
        id={`${ids}-typed`}
        value={typed}
        autoComplete="off"
        disabled={running}
        onChange={(e) => setTyped(e.target.value)}
      />
    </PanelFrame>
  );
}

export interface EmptyTrashPanelProps {
  /** The trash rows the tab shows, which the administrator types to confirm. */
  visibleCount: number;
  /** Further trash pages exist: the server empties those too. */
  moreExist: boolean;
  onDone: () => void;
  onCancel: () => void;
}

export function EmptyTrashPanel({ visibleCount, moreExist, onDone, onCancel }: EmptyTrashPanelProps) {
  const { t } = useTranslation();
  const ids = useId();
  const [typed, setTyped] = useState("");
  const { running, error, run } = useRunner();
  return (
    <PanelFrame
      title={t("libraries.emptyTrashTitle")}
      icon={<TriangleAlert aria-hidden="true" />}
      destructive
      error={error}
      actionLabel={t("libraries.emptyTrash")}
      actionEnabled={emptyTrashConfirmed(typed, visibleCount)}
      actionDestructive
      running={running}
      cancelLabel={t("libraries.cancel")}
      onSubmit={() => void run(() => emptyLibraryTrash(), onDone)}
      onCancel={onCancel}
    >
      <p className="text-sm font-medium text-status-error">{t("libraries.emptyTrashWarning")}</p>
      <p className="text-sm">
        {t(moreExist ? "libraries.emptyTrashCountAtLeast" : "libraries.emptyTrashCount", { count: visibleCount })}
      </p>
      <Label htmlFor={`${ids}-typed`}>{t("libraries.emptyTrashConfirmHint")}</Label>
      <Input
        id={`${ids}-typed`}
        value={typed}
        inputMode="numeric"
        autoComplete="off"
        disabled={running}
        onChange={(e) => setTyped(e.target.value)}
      />
    </PanelFrame>
  );
}
