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

/** A stable sort on one column's text with the language's collator. */
export function sortShareRows(
  rows: readonly ShareMapRow[],
  column: SortColumn,
  ascending: boolean,
  locale: string,
): ShareMapRow[] {
  const compare = compareFor(locale);
  const text = columnText[column];
  const keyed = rows.map((row) => ({ row, key: text(row) }));
  keyed.sort((a, b) => (ascending ? compare(a.key, b.key) : compare(b.key, a.key)));
  return keyed.map((k) => k.row);
}
