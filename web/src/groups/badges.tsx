// Owner badges, role display and permission labels shared by the group views.
import { Crown, ShieldCheck, Users } from "lucide-react";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import { Badge } from "../ui/badge";
import type { OwnerIdentity } from "../users/display";

export function OwnerBadge({ identity, showKindLabel = true }: { identity: OwnerIdentity; showKindLabel?: boolean }) {
  const { t } = useTranslation();
  const style = { backgroundColor: identity.tint.background, color: identity.tint.text };
  return (
    <div className="flex min-w-0 items-center gap-2">
      {identity.kind === "group" ? (
        <span aria-hidden="true" style={style} className="inline-flex size-8 shrink-0 items-center justify-center rounded-md">
          <Users className="size-4" />
        </span>
      ) : (
        <span
          aria-hidden="true"
          style={style}
          className="inline-flex size-8 shrink-0 items-center justify-center rounded-full text-xs font-semibold"
        >
          {identity.monogram}
        </span>
      )}
      <div className="min-w-0">
        <div className="truncate">{identity.label}</div>
        {identity.kind === "group" && showKindLabel && (
          <div className="text-xs text-muted-foreground">{t("libraries.ownerIsGroup")}</div>
        )}
      </div>
    </div>
  );
}

export function permissionLabel(permission: string, t: TFunction): string {
  if (permission === "r") return t("shares.permissionR");
  if (permission === "rw") return t("shares.permissionRw");
  if (permission === "admin") return t("shares.permissionAdmin");
  return t("shares.permissionUnknown", { code: permission });
}

export function RoleDisplay({ role }: { role: string }) {
  const { t } = useTranslation();
  if (role === "Owner")
    return (
      <Badge variant="secondary" className="gap-1">
        <Crown aria-hidden="true" className="size-3" />
        {t("groups.roleOwner")}
      </Badge>
    );
  if (role === "Admin")
    return (
      <Badge variant="outline" className="gap-1">
        <ShieldCheck aria-hidden="true" className="size-3" />
        {t("groups.roleAdmin")}
      </Badge>
    );
  return <span className="text-sm text-muted-foreground">{t("groups.roleMember")}</span>;
}
