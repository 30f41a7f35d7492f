import { invoke } from "../ipc";

export type LibraryStatus = "normal" | "read-only";
export type LibraryOrder = "size" | "file_count";

/** A library as the native side hands it over; sizes in bytes, times as RFC 3339 text. */
export interface Library {
  id: string;
  owner: string;
  name: string;
  ownerName: string;
  ownerContactEmail: string;
  groupName: string | null;
  size: number;
  fileCount: number;
  encrypted: boolean;
  status: LibraryStatus;
  lastModified: string | null;
}

/** A library in the server's trash: no size, status or encryption flag. */
export interface TrashLibrary {
  id: string;
  name: string;
  owner: string;
  ownerName: string;
  groupName: string | null;
  deleteTime: string | null;
}

export interface LibraryPage {
  libraries: Library[];
  hasNextPage: boolean;
  currentPage: number;
  perPage: number;
}

export interface TrashPage {
  libraries: TrashLibrary[];
  hasNextPage: boolean;
  currentPage: number;
  perPage: number;
}

export interface ContentEntry {
  name: string;
  isFile: boolean;
  sizeText: string | null;
  lastUpdate: string;
}

/** One folder of a library; `parentDir` echoes the folder asked for. */
export interface LibraryContents {
  libraryId: string;
  libraryName: string;
  isSystemLibrary: boolean;
  parentDir: string;
  entries: ContentEntry[];
}

export interface SystemLibrary {
  id: string;
  name: string;
  description: string;
}

export interface UploadedFile {
  name: string;
  size: number;
}

// Lists and searches
export const listLibraries = (page: number, perPage: number, orderBy: LibraryOrder | null) =>
  invoke<LibraryPage>("list_libraries", { page, perPage, orderBy });
export const searchLibrariesByName = (query: string) => invoke<Library[]>("search_libraries_by_name", { query });
export const searchLibrariesByOwner = (owner: string) => invoke<Library[]>("search_libraries_by_owner", { owner });
export const listTrashLibraries = (page: number, perPage: number) =>
  invoke<TrashPage>("list_trash_libraries", { page, perPage });

// Changes of one library
export const renameLibrary = (repoId: string, newName: string) =>
  invoke<Library>("rename_library", { repoId, newName });
export const setLibraryStatus = (repoId: string, status: LibraryStatus) =>
  invoke<Library>("set_library_status", { repoId, status });
export const transferLibrary = (repoId: string, newOwner: string, reshare: boolean) =>
  invoke<Library>("transfer_library", { repoId, newOwner, reshare });

// The trash
export const deleteLibrary = (repoId: string) => invoke<null>("delete_library", { repoId });
export const restoreLibrary = (repoId: string) => invoke<null>("restore_library", { repoId });
export const purgeLibrary = (repoId: string) => invoke<null>("purge_library", { repoId });
export const emptyLibraryTrash = () => invoke<null>("empty_library_trash", {});

// Contents
export const listLibraryContents = (repoId: string, parentDir: string) =>
  invoke<LibraryContents>("list_library_contents", { repoId, parentDir });
export const deleteDirent = (repoId: string, path: string, parentDir: string) =>
  invoke<LibraryContents>("delete_dirent", { repoId, path, parentDir });
export const downloadDirentTo = (repoId: string, path: string, targetPath: string) =>
  invoke<null>("download_dirent_to", { repoId, path, targetPath });

// Version history
export const libraryHistoryLimit = (repoId: string) => invoke<number>("library_history_limit", { repoId });
export const setLibraryHistoryLimit = (repoId: string, keepDays: number) =>
  invoke<number>("set_library_history_limit", { repoId, keepDays });

// The system library
export const systemLibrary = () => invoke<SystemLibrary>("system_library", {});
export const uploadToSystemLibrary = (localPath: string, parentDir: string) =>
  invoke<UploadedFile>("upload_to_system_library", { localPath, parentDir });
