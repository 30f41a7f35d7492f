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

/** True when the filters let every row through. */
function isUnfiltered(filters: ShareRowFilters): boolean {
  return filters.target === "all" && filters.permission === "all" && filters.query.trim() === "";
}

/**
 * The rows the filters let through, in map order. With no filter set the
 * rows themselves come back, not a copy.
 */
export function filterShareRows<Rows extends readonly ShareMapRow[]>(rows: Rows, filters: ShareRowFilters): Rows | ShareMapRow[] {
  if (isUnfiltered(filters)) return rows;
  const query = filters.query.trim().toLowerCase();
  const out: ShareMapRow[] = [];
  for (let i = 0; i < rows.length; i += 1) {
    const row = rows[i];
    if (filters.target !== "all" && row.target.kind !== filters.target) continue;
    if (filters.permission === "other") {
      if (isShareLevel(row.permission)) continue;
    } else if (filters.permission !== "all" && row.permission !== filters.permission) {
      continue;
    }
    if (query !== "") {
      const text = `${row.repoName} ${ownerLabel(row)} ${shareTargetLabel(row)}`.toLowerCase();
      if (!text.includes(query)) continue;
    }
    out.push(row);
  }
  return out;
}

/** Each row's text in the sorted column. */
function columnTexts(rows: readonly ShareMapRow[], column: SortColumn): string[] {
  const n = rows.length;
  const texts = new Array<string>(n);
  switch (column) {
    case "library":
      for (let i = 0; i < n; i += 1) texts[i] = rows[i].repoName;
      break;
    case "owner":
      for (let i = 0; i < n; i += 1) texts[i] = ownerLabel(rows[i]);
      break;
    case "target":
      for (let i = 0; i < n; i += 1) texts[i] = shareTargetLabel(rows[i]);
      break;
    case "permission":
      for (let i = 0; i < n; i += 1) texts[i] = rows[i].permission;
      break;
  }
  return texts;
}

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
  const order = shareRowOrder(rows, column, ascending, locale);
  const sorted = new Array<ShareMapRow>(order.length);
  for (let i = 0; i < order.length; i += 1) sorted[i] = rows[order[i]];
  return sorted;
}

/** The order `sortShareRows` puts the rows in, as indices into `rows`. */
export function shareRowOrder(
  rows: readonly ShareMapRow[],
  column: SortColumn,
  ascending: boolean,
  locale: string,
): Int32Array {
  const compare = compareFor(locale);
  const n = rows.length;
  const texts = columnTexts(rows, column);

  // Each row's text as a number: the index of its first appearance.
  const idOf = new Map<string, number>();
  const distinct: string[] = [];
  const ids = new Int32Array(n);
  for (let i = 0; i < n; i += 1) {
    const text = texts[i];
    let id = idOf.get(text);
    if (id === undefined) {
      id = distinct.length;
      distinct.push(text);
      idOf.set(text, id);
    }
    ids[i] = id;
  }

  // The distinct texts in collation order; a text the collator holds equal
  // to the one before it takes that one's rank.
  const top = distinct.length;
  const byText = new Array<number>(top);
  for (let id = 0; id < top; id += 1) byText[id] = id;
  byText.sort((a, b) => compare(distinct[a], distinct[b]));
  const rankOf = new Int32Array(top);
  for (let i = 0; i < top; i += 1) {
    const id = byText[i];
    rankOf[id] = i > 0 && compare(distinct[byText[i - 1]], distinct[id]) === 0 ? rankOf[byText[i - 1]] : i;
  }

  // Rows go into their rank's place in one pass (a counting sort): stable,
  // with no comparisons at all.
  const slots = new Int32Array(n);
  const next = new Int32Array(top + 1);
  for (let i = 0; i < n; i += 1) {
    const rank = rankOf[ids[i]];
    const slot = ascending ? rank : top - 1 - rank;
    slots[i] = slot;
    next[slot + 1] += 1;
  }
  for (let slot = 0; slot < top; slot += 1) next[slot + 1] += next[slot];
  const order = new Int32Array(n);
  for (let i = 0; i < n; i += 1) {
    order[next[slots[i]]] = i;
    next[slots[i]] += 1;
  }
  return order;
}
