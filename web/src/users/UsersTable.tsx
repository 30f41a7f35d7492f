import { Eye, KeyRound, Pencil, Trash2, UserCheck, UserX } from "lucide-react";
import { useTranslation } from "react-i18next";
import { formatRelativeTime } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { Badge } from "../ui/badge";
import { IconButton } from "../ui/icon-button";
import { StatusPill } from "../ui/status-pill";
import type { User } from "./api";
import { displayAddress } from "./display";
import { StorageUse, UserAvatar } from "./parts";

export interface UsersTableProps {
  users: User[];
  pendingEmail: string | null;
  onDetails(user: User): void;
  onEdit(user: User): void;
  onToggleActive(user: User): void;
  onReset(user: User): void;
  onDelete(user: User): void;
  now?: number;
}

export function UsersTable({
  users,
  pendingEmail,
  onDetails,
  onEdit,
  onToggleActive,
  onReset,
  onDelete,
  now = Date.now(),
}: UsersTableProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  return (
    <table className="w-full text-sm">
      <thead>
        <tr className="border-b border-border text-left text-xs uppercase text-muted-foreground">
          <th className="px-4 py-2 font-medium">{t("users.colUser")}</th>
          <th className="px-4 py-2 font-medium">{t("users.colStorage")}</th>
          <th className="px-4 py-2 font-medium">{t("users.colLastActivity")}</th>
          <th className="px-4 py-2 font-medium">{t("users.colStatus")}</th>
          <th className="px-4 py-2">
            <span className="sr-only">{t("users.colActions")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {users.map((user) => {
          const address = displayAddress(user.contactEmail, user.email);
          const pending = pendingEmail === user.email;
          const lastActivity = user.lastAccessTime ? formatRelativeTime(user.lastAccessTime, locale, now) : null;
          return (
            <tr key={user.email} data-email={user.email} className="border-b border-border last:border-0">
              <td className="px-4 py-3">
                <div className="flex items-center gap-3">
                  <UserAvatar user={user} />
                  <div className="flex min-w-0 flex-col">
                    <span className="flex items-center gap-2 font-medium">
                      <span className="truncate">{user.name !== "" ? user.name : address}</span>
                      {user.isStaff && <Badge variant="secondary">{t("users.admin")}</Badge>}
                    </span>
                    <span className="truncate text-xs text-muted-foreground">{address}</span>
                  </div>
                </div>
              </td>
              <td className="px-4 py-3">
                <StorageUse user={user} />
              </td>
              <td className="px-4 py-3 text-muted-foreground">{lastActivity ?? t("users.never")}</td>
              <td className="px-4 py-3">
                {user.isActive ? (
                  <StatusPill status="active" size="sm">
                    {t("users.active")}
                  </StatusPill>
                ) : (
                  <StatusPill status="offline" size="sm">
                    {t("users.inactive")}
                  </StatusPill>
                )}
              </td>
              <td className="px-4 py-3">
                <div className="flex justify-end gap-1">
                  <IconButton label={t("users.details")} onClick={() => onDetails(user)}>
                    <Eye className="size-4" />
                  </IconButton>
                  <IconButton label={t("users.edit")} disabled={pending} onClick={() => onEdit(user)}>
                    <Pencil className="size-4" />
                  </IconButton>
                  <IconButton
                    label={t(user.isActive ? "users.deactivate" : "users.activate")}
                    disabled={pending}
                    onClick={() => onToggleActive(user)}
                  >
                    {user.isActive ? <UserX className="size-4" /> : <UserCheck className="size-4" />}
                  </IconButton>
                  <IconButton label={t("users.resetPassword")} disabled={pending} onClick={() => onReset(user)}>
                    <KeyRound className="size-4" />
                  </IconButton>
                  <IconButton label={t("users.delete")} destructive disabled={pending} onClick={() => onDelete(user)}>
                    <Trash2 className="size-4" />
                  </IconButton>
                </div>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
