import type { ShareMapRow } from "./api";
import { compareFor } from "../libraries/helpers";
import { ownerLabel, shareTargetLabel } from "./labels";
import { isShareLevel } from "./tones";

export type TargetFilter = "all" | "user" | "group";
export type PermissionFilter = "all" | "admin" | "rw" | "r" | "other";
export type SortColumn = "library" | "owner" | "target" | "permission";

export interface ShareRowFilters {
  target: TargetFilter;
  permission: PermissionFilter;
  query: string;
}

/** Identifies a table row: library id, then the target. */
export function shareRowKey(row: ShareMapRow): string {
  return row.target.kind === "user"
    ? `${row.repoId}:user:${row.target.email}`
    : `${row.repoId}:group:${row.target.id}`;
}

export function filterShareRows(rows: readonly ShareMapRow[], filters: ShareRowFilters): ShareMapRow[] {
  const query = filters.query.trim().toLowerCase();
  return rows.filter((row) => {
    if (filters.target !== "all" && row.target.kind !== filters.target) return false;
    if (filters.permission === "other") {
      if (isShareLevel(row.permission)) return false;
    } else if (filters.permission !== "all" && row.permission !== filters.permission) {
      return false;
    }
    if (query === "") return true;
    const text = `${row.repoName} ${ownerLabel(row)} ${shareTargetLabel(row)}`.toLowerCase();
    return text.includes(query);
  });
}

const columnText: Record<SortColumn, (row: ShareMapRow) => string> = {
  library: (row) => row.repoName,
  owner: ownerLabel,
  target: shareTargetLabel,
  permission: (row) => row.permission,
};

/**
 * A stable sort on one column's text with the language's collator. A map has
 * far fewer distinct texts than rows (a library's name on each of its shares),
 * so the collator orders the distinct texts once and the rows are placed by
 * rank; texts the collator holds equal share a rank, keeping their rows in
 * map order as a sort on the texts themselves would.
 */
export function sortShareRows(
  rows: readonly ShareMapRow[],
  column: SortColumn,
  ascending: boolean,
  locale: string,
): ShareMapRow[] {
  const compare = compareFor(locale);
  const text = columnText[column];
  const keys = rows.map(text);
  const distinct = Array.from(new Set(keys)).sort(compare);
  const rankOf = new Map<string, number>();
  distinct.forEach((key, i) => {
    const previous = i > 0 ? distinct[i - 1] : undefined;
    rankOf.set(key, previous !== undefined && compare(previous, key) === 0 ? rankOf.get(previous)! : i);
  });
  // Rows go into their rank's place in one pass (a counting sort): stable,
  // with no comparisons at all.
  const top = distinct.length;
  const slots = Int32Array.from(keys, (key) => (ascending ? rankOf.get(key)! : top - 1 - rankOf.get(key)!));
  const next = new Int32Array(top + 1);
  for (const slot of slots) next[slot + 1] += 1;
  for (let slot = 0; slot < top; slot += 1) next[slot + 1] += next[slot];
  const sorted = new Array<ShareMapRow>(rows.length);
  rows.forEach((row, i) => {
    sorted[next[slots[i]]] = row;
    next[slots[i]] += 1;
  });
  return sorted;
}
