import { ArrowRight } from "lucide-react";
import { useTranslation } from "react-i18next";
import { formatRelativeTime } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { IconButton } from "../ui/icon-button";
import { groupIdentity, ownerIdentity } from "../users/display";
import { memberCountText, type GroupCount, type GroupCounts } from "./groupCounts";
import { OwnerBadge } from "./badges";
import type { Group } from "./types";

export function CountCell({ entry, pick }: { entry: GroupCount | undefined; pick: "members" | "libraries" }) {
  const { t } = useTranslation();
  if (!entry || entry.status === "loading") {
    return <span aria-hidden="true" data-count-loading="" className="inline-block h-4 w-8 animate-pulse rounded bg-muted" />;
  }
  if (entry.status === "failed") return <span className="text-muted-foreground">{t("groups.countFailed")}</span>;
  const value = entry[pick];
  if (value === null) return <span className="text-muted-foreground">{t("groups.countUnknown")}</span>;
  const atLeast = pick === "members" && entry.membersAtLeast === true;
  return <span className="tabular-nums">{memberCountText({ count: value, atLeast })}</span>;
}

export interface GroupsTableProps {
  groups: Group[];
  /** Null while counts are switched off. */
  counts: GroupCounts | null;
  onOpen: (group: Group) => void;
}

export function GroupsTable({ groups, counts, onOpen }: GroupsTableProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const now = Date.now();
  return (
    <table className="w-full text-sm">
      <thead>
        <tr className="border-b border-border text-left text-xs text-muted-foreground">
          <th className="px-4 py-2 font-medium">{t("groups.name")}</th>
          <th className="px-4 py-2 font-medium">{t("groups.owner")}</th>
          {counts && <th className="px-4 py-2 font-medium">{t("groups.colMembers")}</th>}
          {counts && <th className="px-4 py-2 font-medium">{t("groups.colLibraries")}</th>}
          <th className="px-4 py-2 font-medium">{t("groups.createdAt")}</th>
          <th className="px-4 py-2">
            <span className="sr-only">{t("groups.actions")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {groups.map((group) => {
          const created = group.createdAt ? formatRelativeTime(group.createdAt, locale, now) : null;
          return (
            <tr key={group.id} className="border-b border-border last:border-0">
              <td className="max-w-64 px-4 py-2">
                <OwnerBadge identity={groupIdentity(group)} showKindLabel={false} />
              </td>
              <td className="max-w-64 px-4 py-2">
                <OwnerBadge identity={ownerIdentity(group)} />
              </td>
              {counts && (
                <td className="px-4 py-2">
                  <CountCell entry={counts[group.id]} pick="members" />
                </td>
              )}
              {counts && (
                <td className="px-4 py-2">
                  <CountCell entry={counts[group.id]} pick="libraries" />
                </td>
              )}
              <td className="px-4 py-2">
                {created ?? <span className="text-muted-foreground">{t("groups.createdUnknown")}</span>}
              </td>
              <td className="px-4 py-2 text-right">
                <IconButton label={t("groups.open")} onClick={() => onOpen(group)}>
                  <ArrowRight aria-hidden="true" className="size-4" />
                </IconButton>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
