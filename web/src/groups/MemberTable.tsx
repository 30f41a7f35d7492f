import { Lock, ShieldCheck, ShieldOff, UserMinus } from "lucide-react";
import { useTranslation } from "react-i18next";
import { IconButton } from "../ui/icon-button";
import { avatarTint, displayAddress, initialsOf } from "../users/display";
import { RoleDisplay } from "./badges";
import type { GroupMember } from "./types";

/** A round avatar in the address's tint with the person's initials. */
export function Avatar({ email, name, address }: { email: string; name: string; address: string }) {
  const tint = avatarTint(email);
  return (
    <span
      aria-hidden="true"
      style={{ backgroundColor: tint.background, color: tint.text }}
      className="inline-flex size-8 shrink-0 items-center justify-center rounded-full text-xs font-semibold"
    >
      {initialsOf(name, address)}
    </span>
  );
}

export interface MemberTableProps {
  members: GroupMember[];
  pendingEmail: string | null;
  onToggleAdmin: (member: GroupMember) => void;
  onRemove: (member: GroupMember) => void;
}

export function MemberTable({ members, pendingEmail, onToggleAdmin, onRemove }: MemberTableProps) {
  const { t } = useTranslation();
  return (
    <table className="w-full text-sm">
      <thead>
        <tr className="border-b border-border text-left text-xs text-muted-foreground">
          <th className="px-4 py-2 font-medium">{t("groups.name")}</th>
          <th className="px-4 py-2 font-medium">{t("groups.colEmail")}</th>
          <th className="px-4 py-2 font-medium">{t("groups.colRole")}</th>
          <th className="px-4 py-2">
            <span className="sr-only">{t("groups.actions")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {members.map((m) => {
          const address = displayAddress(m.contactEmail, m.email);
          const pending = pendingEmail === m.email;
          return (
            <tr key={m.email} className="border-b border-border last:border-0">
              <td className="px-4 py-2">
                <div className="flex min-w-0 items-center gap-2">
                  <Avatar email={m.email} name={m.name} address={address} />
                  <span className="truncate">{m.name || address}</span>
                </div>
              </td>
              <td className="px-4 py-2 font-mono text-xs">{address}</td>
              <td className="px-4 py-2">
                <RoleDisplay role={m.role} />
              </td>
              <td className="px-4 py-2">
                {m.role === "Owner" ? (
                  <span
                    className="flex items-center justify-end gap-1 text-xs text-muted-foreground"
                    title={t("groups.ownerProtected")}
                  >
                    <Lock aria-hidden="true" className="size-3.5" />
                    <span aria-hidden="true">{t("groups.ownerProtectedShort")}</span>
                    <span className="sr-only">{t("groups.ownerProtected")}</span>
                  </span>
                ) : (
                  <div className="flex justify-end gap-1">
                    <IconButton
                      label={m.isAdmin ? t("groups.revokeAdmin") : t("groups.makeAdmin")}
                      disabled={pending}
                      onClick={() => onToggleAdmin(m)}
                    >
                      {m.isAdmin ? (
                        <ShieldOff aria-hidden="true" className="size-4" />
                      ) : (
                        <ShieldCheck aria-hidden="true" className="size-4" />
                      )}
                    </IconButton>
                    <IconButton label={t("groups.removeMember")} destructive disabled={pending} onClick={() => onRemove(m)}>
                      <UserMinus aria-hidden="true" className="size-4" />
                    </IconButton>
                  </div>
                )}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
