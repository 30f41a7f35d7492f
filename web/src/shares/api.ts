import type { ErrorRecord } from "../i18n/describeError";
import { Channel, invoke, saveFileDialog } from "../ipc";

// ---- Shares of one library --------------------------------------------------

export type ShareTarget = { kind: "user"; email: string; name: string } | { kind: "group"; id: number; name: string };

export interface LibraryShare {
  target: ShareTarget;
  /** "r", "rw", "admin", or the server's own other word. */
  permission: string;
}

export interface LibraryShares {
  users: LibraryShare[];
  groups: LibraryShare[];
  usersError: ErrorRecord | null;
  groupsError: ErrorRecord | null;
}

export const listLibraryShares = (repoId: string) => invoke<LibraryShares>("list_library_shares", { repoId });
export const updateLibraryShare = (repoId: string, target: ShareTarget, permission: string) =>
  invoke<LibraryShare>("update_library_share", { repoId, target, permission });
export const revokeLibraryShare = (repoId: string, target: ShareTarget) =>
  invoke<null>("revoke_library_share", { repoId, target });

// ---- Links -------------------------------------------------------------------

export type LinkKind = "share" | "upload";
export type LinkOrderBy = "ctime" | "view_cnt";
export type LinkDirection = "asc" | "desc";

export interface ShareLink {
  name: string;
  token: string;
  creatorEmail: string;
  creatorName: string;
  ctime: string | null;
  viewCnt: number;
  expireDate: string | null;
  isExpired: boolean;
}

export interface LinkPage {
  links: ShareLink[];
  count: number;
  page: number;
  perPage: number;
}

export interface LinkDetail {
  token: string;
  repoId: string;
  repoName: string;
  path: string;
  objName: string;
  isDir: boolean | null;
  link: string;
  creatorEmail: string;
  creatorName: string;
  ctime: string | null;
  viewCnt: number;
  expireDate: string | null;
  isExpired: boolean;
}

export const listLinks = (
  kind: LinkKind,
  page: number,
  perPage: number,
  orderBy: LinkOrderBy | null,
  direction: LinkDirection | null,
) => invoke<LinkPage>("list_links", { kind, page, perPage, orderBy, direction });
export const getLink = (kind: LinkKind, token: string) => invoke<LinkDetail>("get_link", { kind, token });
export const revokeLink = (kind: LinkKind, token: string) => invoke<null>("revoke_link", { kind, token });

// ---- Share map -----------------------------------------------------------------

export interface ShareMapRow {
  repoId: string;
  repoName: string;
  owner: string;
  ownerName: string;
  ownerContactEmail: string;
  groupName: string | null;
  target: ShareTarget;
  permission: string;
}

export interface ShareMapFailure {
  repoId: string;
  repoName: string;
  shareType: "user" | "group";
  error: ErrorRecord;
}

export interface ShareMap {
  rows: ShareMapRow[];
  librariesScanned: number;
  truncated: boolean;
  failures: ShareMapFailure[];
}

export type ProgressMessage =
  | { event: "phase"; data: { key: string; total: number | null } }
  | { event: "advance"; data: { done: number } };

/** Builds the server-wide share map; `onMessage` receives its progress while it runs. */
export function listShareMap(onMessage: (message: ProgressMessage) => void): Promise<ShareMap> {
  const onProgress = new Channel<ProgressMessage>(onMessage);
  return invoke<ShareMap>("list_share_map", { onProgress });
}

// ---- Report --------------------------------------------------------------------

export interface ReportSheet {
  name: string;
  headers: string[];
  rows: string[][];
}

export interface ShareReport {
  sheets: ReportSheet[];
}

export const exportShareReport = (path: string, report: ShareReport) =>
  invoke<null>("export_share_report", { path, report });

/** The shell's save dialog; null when cancelled. */
export const chooseReportPath = (defaultPath: string) => saveFileDialog(defaultPath);

// ---- One account's access ------------------------------------------------------

export type AccessPath =
  | { kind: "owned" }
  | { kind: "directShare"; permission: string | null }
  | { kind: "viaGroup"; groupId: number; groupName: string; permission: string; isGroupOwner: boolean };

export type StrongestAccess =
  | { kind: "owner" }
  | { kind: "exactly"; permission: string }
  | { kind: "atLeast"; permission: string }
  | { kind: "unknown" };

export interface LibraryAccess {
  repoId: string;
  name: string;
  ownerName: string;
  paths: AccessPath[];
  strongest: StrongestAccess;
}

export interface AccessGroupError {
  groupId: number;
  groupName: string;
  error: ErrorRecord;
}

export interface UserAccess {
  libraries: LibraryAccess[];
  ownedError: ErrorRecord | null;
  besharedError: ErrorRecord | null;
  groupsError: ErrorRecord | null;
  groupErrors: AccessGroupError[];
  permissionLookupError: ErrorRecord | null;
}

export const listUserAccess = (email: string) => invoke<UserAccess>("list_user_access", { email });
