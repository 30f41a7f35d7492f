import type { GroupMember, MemberPage } from "../groups/types";

/** Members read at a time for an opened group row. */
export const MEMBERS_PER_PAGE = 50;

/** The members of one group read page by page ("Load more"), as far as read. */
export interface MemberPages {
  members: GroupMember[];
  count: number | null;
  /** The last page read; 0 before the first. */
  page: number;
  hasNext: boolean;
  loading: boolean;
  failed: boolean;
}

export const noMemberPages: MemberPages = { members: [], count: null, page: 0, hasNext: false, loading: false, failed: false };

export const memberPagesLoading = (pages: MemberPages): MemberPages => ({ ...pages, loading: true });

/** Page `n` read: page 1 starts the list afresh, a later page extends it. */
export function withMemberPage(pages: MemberPages, n: number, reply: MemberPage): MemberPages {
  return {
    members: n === 1 ? reply.members : [...pages.members, ...reply.members],
    count: reply.totalCount,
    page: n,
    hasNext: reply.hasNext,
    loading: false,
    failed: false,
  };
}

export const memberPageFailed = (pages: MemberPages): MemberPages => ({ ...pages, loading: false, failed: true });
