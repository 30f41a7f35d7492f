import type { Generation } from "../lib/generation";
import { countGroupLibraries, listGroupMembers } from "./api";

export type GroupCount =
  | { status: "loading" }
  | { status: "ready"; members: number | null; libraries: number | null }
  | { status: "failed" };

export type GroupCounts = Record<number, GroupCount>;

/** How many groups are counted at once (each needs two requests). */
export const COUNT_WORKERS = 4;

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
        const [members, libraries] = await Promise.all([listGroupMembers(id, 1, 1), countGroupLibraries(id)]);
        entry = { status: "ready", members: members.totalCount ?? null, libraries: libraries ?? null };
      } catch {
        entry = { status: "failed" };
      }
      if (!generation.isCurrent(gen)) return;
      update((counts) => ({ ...counts, [id]: entry }));
    }
  }
  await Promise.all(Array.from({ length: Math.min(COUNT_WORKERS, ids.length) }, worker));
}
