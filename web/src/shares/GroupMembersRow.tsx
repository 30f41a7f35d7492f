import { TriangleAlert } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { listGroupMembers } from "../groups/api";
import type { GroupMember } from "../groups/types";
import { createGeneration } from "../lib/generation";
import { Button } from "../ui/button";
import { avatarTint, initialsOf } from "../users/display";
import type { ShareTarget } from "./api";
import {
  MEMBERS_PER_PAGE,
  memberPageFailed,
  memberPagesLoading,
  noMemberPages,
  withMemberPage,
  type MemberPages,
} from "./memberPages";
import { permissionLabel } from "./labels";
import { rankOf } from "./tones";

export { MEMBERS_PER_PAGE } from "./memberPages";

export interface DirectShare {
  target: ShareTarget;
  permission: string;
}

export interface GroupMembersRowProps {
  groupId: number;
  /** The group share's permission. */
  permission: string;
  /** The user shares of the same library. */
  directShares: readonly DirectShare[];
  columnCount: number;
  directSharesUnknown?: boolean;
  prefetched?: { members: GroupMember[]; truncated: boolean };
  /** Told the drawn row after every render (the share map measures it). */
  rowRef?: (el: HTMLTableRowElement | null) => void;
  /**
   * Pages kept outside the row (the share map keeps them in its store, so a row
   * scrolled out of view and back keeps what "Load more" read); without it the
   * row keeps its own.
   */
  pages?: { state: MemberPages | undefined; load(page: number): void };
}

/** The first user share whose address equals the member's, byte for byte. */
export function directShareOf(email: string, directShares: readonly DirectShare[]): DirectShare | undefined {
  return directShares.find((s) => s.target.kind === "user" && s.target.email === email);
}

/** The members of one group share, shown beneath its row. */
export function GroupMembersRow({
  groupId,
  permission,
  directShares,
  columnCount,
  directSharesUnknown = false,
  prefetched,
  rowRef,
  pages,
}: GroupMembersRowProps) {
  const trRef = useRef<HTMLTableRowElement | null>(null);
  useLayoutEffect(() => {
    rowRef?.(trRef.current);
  });
  const { t } = useTranslation();
  const generation = useRef(createGeneration()).current;
  const [own, setOwn] = useState<MemberPages>(noMemberPages);

  async function fetchOwnPage(n: number) {
    const gen = generation.next();
    setOwn(memberPagesLoading);
    try {
      const reply = await listGroupMembers(groupId, n, MEMBERS_PER_PAGE);
      if (generation.isCurrent(gen)) setOwn((old) => withMemberPage(old, n, reply));
    } catch {
      if (generation.isCurrent(gen)) setOwn(memberPageFailed);
    }
  }

  const state = pages ? (pages.state ?? noMemberPages) : own;
  const fetchPage = (n: number) => (pages ? pages.load(n) : void fetchOwnPage(n));
  const { members, count, page, hasNext, loading: loadingPage, failed } = state;

  useEffect(() => {
    // Kept pages are shown as they are; only a row with nothing read asks for page 1.
    if (!prefetched && (!pages || (state.page === 0 && !state.loading))) fetchPage(1);
    return () => generation.invalidate();
  }, [groupId, prefetched === undefined]);

  const shown = prefetched ? prefetched.members : members;
  const shownCount = prefetched ? prefetched.members.length : count;
  const groupRanked = rankOf(permission) !== undefined;

  return (
    <tr ref={trRef} className="bg-muted/40" data-group-members={groupId}>
      <td colSpan={columnCount} className="py-3 pl-12 pr-4">
        {failed && !prefetched ? (
          <p role="alert" className="text-sm text-destructive">
            {t("shares.membersMissing")}
          </p>
        ) : (
          <div className="flex flex-col gap-2 text-sm">
            <p className="text-muted-foreground">
              {shownCount === null
                ? t("shares.groupMemberCountUnknown")
                : t("shares.groupMemberCount", { count: shownCount })}
            </p>
            {directSharesUnknown && (
              <p className="flex items-center gap-1 text-status-warning">
                <TriangleAlert aria-hidden="true" className="size-4" />
                {t("shares.directSharesUnknown")}
              </p>
            )}
            {prefetched?.truncated && (
              <p className="flex items-center gap-1 text-status-warning">
                <TriangleAlert aria-hidden="true" className="size-4" />
                {t("shares.membersTruncated")}
              </p>
            )}
            <ul className="flex flex-col gap-1">
              {shown.map((member) => {
                const label = member.name !== "" ? member.name : member.email;
                const tint = avatarTint(member.email);
                const direct = directSharesUnknown ? undefined : directShareOf(member.email, directShares);
                return (
                  <li key={member.email} className="flex items-center gap-2">
                    <span
                      aria-hidden="true"
                      style={{ backgroundColor: tint.background, color: tint.text }}
                      className="inline-flex size-6 shrink-0 items-center justify-center rounded-full text-[10px] font-semibold"
                    >
                      {initialsOf(member.name, label)}
                    </span>
                    <span className="truncate">{label}</span>
                    {direct && (
                      <span className="flex items-center gap-1 text-xs text-status-warning">
                        <TriangleAlert aria-hidden="true" className="size-3.5" />
                        {groupRanked && rankOf(direct.permission) !== undefined
                          ? t("shares.alsoDirect", { permission: permissionLabel(direct.permission, t) })
                          : t("shares.alsoDirectUnranked")}
                      </span>
                    )}
                  </li>
                );
              })}
            </ul>
            {!prefetched && hasNext && (
              <div>
                <Button
                  type="button"
                  variant="ghost"
                  size="sm"
                  disabled={loadingPage}
                  onClick={() => void fetchPage(page + 1)}
                >
                  {t("shares.loadMoreMembers")}
                </Button>
              </div>
            )}
            <p className="text-xs text-muted-foreground">{t("shares.membersNotEditable")}</p>
          </div>
        )}
      </td>
    </tr>
  );
}
