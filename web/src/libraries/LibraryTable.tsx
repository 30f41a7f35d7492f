import { Eye, Lock, RotateCcw, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { OwnerBadge } from "../groups/badges";
import { formatBytes, formatRelativeTime } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { IconButton } from "../ui/icon-button";
import { StatusPill } from "../ui/status-pill";
import type { Library, TrashLibrary } from "./api";
import { libraryIdentity } from "./helpers";

const th = "px-4 py-2 text-left text-xs font-medium text-muted-foreground";

/** "5 minutes ago", or the muted "— not known" for a missing or unreadable time. */
export function RelativeTime({ value, now }: { value: string | null; now: number }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const text = value === null ? null : formatRelativeTime(value, locale, now);
  return text === null ? <span className="text-muted-foreground">{t("libraries.modifiedUnknown")}</span> : <span>{text}</span>;
}

export function LibraryStatusPill({ library }: { library: Library }) {
  const { t } = useTranslation();
  return library.status === "read-only" ? (
    <StatusPill status="warning" size="sm">
      {t("libraries.statusReadOnly")}
    </StatusPill>
  ) : (
    <StatusPill status="active" size="sm">
      {t("libraries.statusNormal")}
    </StatusPill>
  );
}

export function EncryptedPill() {
  const { t } = useTranslation();
  return (
    <span
      title={t("libraries.encrypted")}
      className="inline-flex shrink-0 items-center gap-1 rounded-full bg-muted px-2 py-0.5 text-xs font-medium"
    >
      <Lock aria-hidden="true" className="size-3" />
      {t("libraries.encrypted")}
    </span>
  );
}

export interface LibraryTableProps {
  libraries: Library[];
  onOpen: (library: Library) => void;
}

export function LibraryTable({ libraries, onOpen }: LibraryTableProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const now = Date.now();
  return (
    <div className="overflow-x-auto">
      <table className="w-full min-w-[56rem] text-sm">
        <thead>
          <tr className="border-b border-border">
            <th className={th}>{t("libraries.name")}</th>
            <th className={th}>{t("libraries.owner")}</th>
            <th className={th}>{t("libraries.colStorage")}</th>
            <th className={th}>{t("libraries.colModified")}</th>
            <th className={th}>{t("libraries.status")}</th>
            <th className={th}>
              <span className="sr-only">{t("libraries.actions")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {libraries.map((library) => (
            <tr key={library.id} className="border-b border-border last:border-0">
              <td className="max-w-72 px-4 py-2">
                <div className="flex min-w-0 items-center gap-2">
                  <span className="truncate font-medium">{library.name}</span>
                  {library.encrypted && <EncryptedPill />}
                </div>
              </td>
              <td className="max-w-64 px-4 py-2">
                <OwnerBadge identity={libraryIdentity(library)} />
              </td>
              <td className="px-4 py-2">
                <div className="font-mono">{formatBytes(library.size, locale)}</div>
                <div className="text-xs text-muted-foreground">
                  {t("libraries.fileCountLabel", { count: library.fileCount })}
                </div>
              </td>
              <td className="whitespace-nowrap px-4 py-2">
                <RelativeTime value={library.lastModified} now={now} />
              </td>
              <td className="px-4 py-2">
                <LibraryStatusPill library={library} />
              </td>
              <td className="px-4 py-2 text-right">
                <IconButton label={t("libraries.open")} onClick={() => onOpen(library)}>
                  <Eye aria-hidden="true" className="size-4" />
                </IconButton>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export interface TrashTableProps {
  rows: TrashLibrary[];
  restoringId: string | null;
  onRestore: (row: TrashLibrary) => void;
  onPurge: (row: TrashLibrary) => void;
}

export function TrashTable({ rows, restoringId, onRestore, onPurge }: TrashTableProps) {
  const { t } = useTranslation();
  const now = Date.now();
  return (
    <div className="overflow-x-auto">
      <table className="w-full min-w-[40rem] text-sm">
        <thead>
          <tr className="border-b border-border">
            <th className={th}>{t("libraries.name")}</th>
            <th className={th}>{t("libraries.owner")}</th>
            <th className={th}>{t("libraries.deletedAt")}</th>
            <th className={th}>
              <span className="sr-only">{t("libraries.actions")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.id} className="border-b border-border last:border-0">
              <td className="max-w-72 truncate px-4 py-2 font-medium">{row.name}</td>
              <td className="max-w-64 px-4 py-2">
                <OwnerBadge identity={libraryIdentity(row)} />
              </td>
              <td className="whitespace-nowrap px-4 py-2">
                <RelativeTime value={row.deleteTime} now={now} />
              </td>
              <td className="px-4 py-2">
                <div className="flex justify-end gap-1">
                  <IconButton
                    label={t("libraries.restore")}
                    disabled={restoringId === row.id}
                    onClick={() => onRestore(row)}
                  >
                    <RotateCcw aria-hidden="true" className="size-4" />
                  </IconButton>
                  <IconButton
                    label={t("libraries.purge")}
                    destructive
                    disabled={restoringId === row.id}
                    onClick={() => onPurge(row)}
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
  );
}
