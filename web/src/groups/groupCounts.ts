import type { Generation } from "../lib/generation";
import { countGroupLibraries, listGroupMembers } from "./api";

export type GroupCount =
  | { status: "loading" }
  /** `membersAtLeast`: the group has more members than `members`, which is where counting stopped. */
  | { status: "ready"; members: number | null; libraries: number | null; membersAtLeast?: true }
  | { status: "failed" };

export type GroupCounts = Record<number, GroupCount>;

/** How many groups are counted at once (each needs two requests). */
export const COUNT_WORKERS = 4;

/** A member count: exact, or a lower bound where counting page by page stopped. */
export interface MemberCount {
  count: number;
  atLeast: boolean;
}

/** Pages read to count the members of a group whose server gives no total. */
export const COUNT_PAGE_SIZE = 25;
export const COUNT_MAX_PAGES = 4;

/**
 * The member count of a group: the total of a page of one when the server
 * gives it; else (the admin list of Seafile 11 has no total) the members
 * counted over at most a few pages, a lower bound when more follow.
 */
export async function countGroupMembers(groupId: number): Promise<MemberCount> {
  const first = await listGroupMembers(groupId, 1, 1);
  if (first.totalCount !== null) return { count: first.totalCount, atLeast: false };
  if (!first.hasNext) return { count: first.members.length, atLeast: false };
  let counted = 0;
  for (let page = 1; page <= COUNT_MAX_PAGES; page += 1) {
    const reply = await listGroupMembers(groupId, page, COUNT_PAGE_SIZE);
    if (reply.totalCount !== null) return { count: reply.totalCount, atLeast: false };
    counted += reply.members.length;
    if (!reply.hasNext) return { count: counted, atLeast: false };
  }
  return { count: counted, atLeast: true };
}

/** A member count as shown in a table cell: the number, with "+" when it is a lower bound. */
export function memberCountText(count: MemberCount): string {
  return count.atLeast ? `${count.count}+` : String(count.count);
}

/**
 * Fills `update` with the member and library counts of `ids`, at most four
 * groups at a time. Counts of an older generation are dropped.
 */
export async function loadGroupCounts(
  ids: readonly number[],
  enabled: boolean,
  generation: Generation,
  update: (change: (counts: GroupCounts) => GroupCounts) => void,
): Promise<void> {
  const gen = generation.next();
  if (!enabled || ids.length === 0) {
    update(() => ({}));
    return;
  }
  update(() => Object.fromEntries(ids.map((id) => [id, { status: "loading" } as GroupCount])));

  let next = 0;
  async function worker() {
    while (generation.isCurrent(gen) && next < ids.length) {
      const id = ids[next++];
      let entry: GroupCount;
      try {
        const [members, libraries] = await Promise.all([countGroupMembers(id), countGroupLibraries(id)]);
        entry = {
          status: "ready",
          members: members.count,
          libraries: libraries ?? null,
          ...(members.atLeast ? { membersAtLeast: true as const } : {}),
        };
      } catch {
        entry = { status: "failed" };
      }
      if (!generation.isCurrent(gen)) return;
      update((counts) => ({ ...counts, [id]: entry }));
    }
  }
  await Promise.all(Array.from({ length: Math.min(COUNT_WORKERS, ids.length) }, worker));
}
