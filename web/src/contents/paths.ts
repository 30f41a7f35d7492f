import type { ContentEntry } from "../libraries/api";
import { compareFor } from "../libraries/helpers";

export const contentsPageSize = 100;

export type ContentsAccess = "allowed" | "unknown" | "encrypted" | "editionDisabled";

/** Whether the library detail may try to list a library: the Community edition lists only the system library. */
export function contentsAccess(encrypted: boolean, edition: string): ContentsAccess {
  if (encrypted) return "encrypted";
  if (edition === "ce") return "editionDisabled";
  return "unknown";
}

/** Folders first, then by name in the language's order; ties keep the server's order. */
export function sortContentEntries(entries: readonly ContentEntry[], locale: string): ContentEntry[] {
  const compare = compareFor(locale);
  // Array.prototype.sort is stable, so entries the collator ranks equal stay in server order.
  return [...entries].sort((a, b) => {
    if (a.isFile !== b.isFile) return a.isFile ? 1 : -1;
    return compare(a.name, b.name);
  });
}

/** The folder below `folder` named `name`, ending in "/". */
export function joinFolderPath(folder: string, name: string): string {
  return `${joinEntryPath(folder, name)}/`;
}

/** The path of the entry `name` inside `folder`. */
export function joinEntryPath(folder: string, name: string): string {
  return `${folder}${folder.endsWith("/") ? "" : "/"}${name}`;
}

export interface Crumb {
  label: string;
  path: string;
}

/** The root crumb, then one crumb per folder of `path`, each with the path up to it. */
export function contentsBreadcrumbs(path: string): Crumb[] {
  const crumbs: Crumb[] = [{ label: "/", path: "/" }];
  let sofar = "/";
  for (const piece of path.split("/").filter((p) => p !== "")) {
    sofar += `${piece}/`;
    crumbs.push({ label: piece, path: sofar });
  }
  return crumbs;
}

/**
 * The file name the save dialog proposes for a server entry: one plain path
 * component, so a name from the server cannot pick the folder the dialog opens in.
 */
export function proposedFileName(name: string): string {
  const cleaned = name.replace(/[\u0000-\u001f\u007f/\\]/g, "");
  return cleaned === "" || cleaned === "." || cleaned === ".." ? "download" : cleaned;
}

/**
 * The failure `delete_dirent` answers when the entry was deleted but the
 * folder could not be listed afterwards: the listing's error record with
 * `entryDeleted: true`.
 */
export function isEntryDeletedFailure(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { entryDeleted?: unknown }).entryDeleted === true;
}
