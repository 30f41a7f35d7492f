import { invoke, openFilesDialog, saveFileDialog } from "../ipc";

/** The stored NAS connection as the native side reports it. */
export interface NasConnection {
  tailscaleHost: string;
  port: number;
  username: string;
  remotePath: string;
  enabled: boolean;
  showRootLabel: boolean;
  /** The trusted public key of a self-signed certificate ("sha256//…"), or null. */
  certificatePin: string | null;
}

export interface NasStatus {
  connection: NasConnection | null;
  hasPassword: boolean;
  connected: boolean;
}

/** What the settings form sends; a null or absent pin clears the stored one. */
export interface NasConnectionInput {
  tailscaleHost: string;
  port: number;
  username: string;
  remotePath: string;
  showRootLabel: boolean;
  certificatePin: string | null;
}

export interface NasConnectReply {
  status: "connected" | "needsOtp";
}

export type NasSortBy = "name" | "size" | "modified";

export interface NasListQuery {
  path: string;
  offset: number;
  limit: number;
  sortBy: NasSortBy;
  sortDirection: "asc" | "desc";
}

export interface NasEntry {
  name: string;
  /** Relative to the configured root, without a leading slash. */
  path: string;
  isDir: boolean;
  size: number | null;
  modified: string | null;
}

export interface NasListing {
  path: string;
  total: number;
  offset: number;
  entries: NasEntry[];
}

export const nasStatus = () => invoke<NasStatus>("nas_status");
export const saveNasConnection = (input: NasConnectionInput, password: string | null) =>
  invoke<NasStatus>("save_nas_connection", { input, password });
export const setNasEnabled = (enabled: boolean) => invoke<NasStatus>("set_nas_enabled", { enabled });
export const deleteNasConnection = () => invoke<NasStatus>("delete_nas_connection");
export const testNasConnection = (input: NasConnectionInput, password: string | null, otp: string | null) =>
  invoke<NasConnectReply>("test_nas_connection", { input, password, otp });
export const nasConnect = (password: string | null, otp: string | null) =>
  invoke<NasConnectReply>("nas_connect", { password, otp });
export const nasDisconnect = () => invoke<null>("nas_disconnect");

export const listNasDir = (query: NasListQuery) => invoke<NasListing>("list_nas_dir", { query });
export const createNasFolder = (query: NasListQuery, name: string) =>
  invoke<NasListing>("create_nas_folder", { query, name });
export const renameNasEntry = (query: NasListQuery, path: string, newName: string) =>
  invoke<NasListing>("rename_nas_entry", { query, path, newName });
export const deleteNasEntries = (query: NasListQuery, paths: string[]) =>
  invoke<NasListing>("delete_nas_entries", { query, paths });
export const moveNasEntries = (query: NasListQuery, paths: string[], destination: string) =>
  invoke<NasListing>("move_nas_entries", { query, paths, destination });
export const uploadNasFile = (query: NasListQuery, localPath: string) =>
  invoke<NasListing>("upload_nas_file", { query, localPath });
export const downloadNasFile = (path: string, targetPath: string) =>
  invoke<null>("download_nas_file", { path, targetPath });

export { openFilesDialog, saveFileDialog };
