import { listGroupMembers } from "./api";
import type { GroupMember } from "./types";

export const ALL_MEMBERS_PAGE_SIZE = 100;
export const ALL_MEMBERS_MAX_PAGES = 50;

export interface AllGroupMembers {
  members: GroupMember[];
  /** The group has more members than the pages read. */
  truncated: boolean;
}

/** Every member of a group, in server order, up to 50 pages of 100; one failing page fails the call. */
export async function fetchAllGroupMembers(groupId: number): Promise<AllGroupMembers> {
  const members: GroupMember[] = [];
  for (let page = 1; page <= ALL_MEMBERS_MAX_PAGES; page += 1) {
    const reply = await listGroupMembers(groupId, page, ALL_MEMBERS_PAGE_SIZE);
    members.push(...reply.members);
    if (!reply.hasNext) return { members, truncated: false };
  }
  return { members, truncated: true };
}

/** The users not yet in the group; addresses are compared exactly, case included. */
export function addableUsers<U extends { email: string }>(
  users: readonly U[],
  memberAddresses: ReadonlySet<string> | null,
): { addable: U[]; allAlreadyMembers: boolean } {
  const addable = memberAddresses ? users.filter((u) => !memberAddresses.has(u.email)) : [...users];
  return { addable, allAlreadyMembers: users.length > 0 && addable.length === 0 };
}

/** One address per line: lines are trimmed and empty ones dropped; nothing else is checked. */
export function pastedAddresses(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}
