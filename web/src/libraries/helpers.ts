import { avatarTint, displayAddress, initialsOf, type OwnerIdentity } from "../users/display";
import { listLibraries, type Library, type TrashLibrary } from "./api";

export const ALL_LIBRARIES_PAGE_SIZE = 100;
export const ALL_LIBRARIES_MAX_PAGES = 50;

export interface AllLibraries {
  libraries: Library[];
  /** The server holds more libraries than the pages read. */
  truncated: boolean;
}

/** Every library of the server in server order, up to 50 pages of 100; one failing page fails the call. */
export async function fetchAllLibraries(): Promise<AllLibraries> {
  const libraries: Library[] = [];
  for (let page = 1; page <= ALL_LIBRARIES_MAX_PAGES; page += 1) {
    const reply = await listLibraries(page, ALL_LIBRARIES_PAGE_SIZE, null);
    libraries.push(...reply.libraries);
    if (!reply.hasNextPage) return { libraries, truncated: false };
  }
  return { libraries, truncated: true };
}

const collators = new Map<string, Intl.Collator>();

/** One collator per interface language, made on first use and kept for the life of the page. */
export function collatorFor(locale: string): Intl.Collator {
  let collator = collators.get(locale);
  if (!collator) {
    collator = new Intl.Collator(locale);
    collators.set(locale, collator);
  }
  return collator;
}

/** The language's compare function; the same function object on every call. */
export function compareFor(locale: string): (a: string, b: string) => number {
  return collatorFor(locale).compare;
}

/** Who owns a library, as the owner chip shows it. */
export function libraryIdentity(library: Library | TrashLibrary): OwnerIdentity {
  const contact = "ownerContactEmail" in library ? library.ownerContactEmail : null;
  const kind = library.groupName !== null ? "group" : "user";
  const label =
    library.ownerName !== ""
      ? library.ownerName
      : kind === "group"
        ? (library.groupName ?? "")
        : displayAddress(contact, library.owner);
  return { kind, label, monogram: initialsOf(library.ownerName, label), tint: avatarTint(library.owner) };
}
