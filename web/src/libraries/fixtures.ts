import type { ContentEntry, Library, LibraryContents, TrashLibrary } from "./api";

export { nthCall } from "../users/fixtures";

/** A plain writable user library; tests override what they look at. */
export function makeLibrary(id: string, overrides: Partial<Library> = {}): Library {
  return {
    id,
    owner: `${id}-owner@example.com`,
    name: `Library ${id}`,
    ownerName: `Owner of ${id}`,
    ownerContactEmail: "",
    groupName: null,
    size: 0,
    fileCount: 0,
    encrypted: false,
    status: "normal",
    lastModified: null,
    ...overrides,
  };
}

export function makeTrash(id: string, overrides: Partial<TrashLibrary> = {}): TrashLibrary {
  return {
    id,
    name: `Trashed ${id}`,
    owner: `${id}-owner@example.com`,
    ownerName: "",
    groupName: null,
    deleteTime: null,
    ...overrides,
  };
}

export function libraryPage<T>(libraries: T[], currentPage: number, hasNextPage = false, perPage = 25) {
  return { libraries, hasNextPage, currentPage, perPage };
}

export const folder = (name: string): ContentEntry => ({ name, isFile: false, sizeText: null, lastUpdate: "" });
export const file = (name: string, sizeText: string | null = "1 KB"): ContentEntry => ({
  name,
  isFile: true,
  sizeText,
  lastUpdate: "",
});

export function contents(parentDir: string, entries: ContentEntry[], repoId = "r1"): LibraryContents {
  return { libraryId: repoId, libraryName: "Lib", isSystemLibrary: false, parentDir, entries };
}
