import type { GroupMember } from "../groups/types";
import type { ShareLink, ShareMap, ShareMapRow } from "./api";

/** A share-map row; the library fields default from `repo`. */
export function userRow(repo: string, email: string, permission: string, extra: Partial<ShareMapRow> = {}): ShareMapRow {
  return {
    repoId: `id-${repo}`,
    repoName: repo,
    owner: "owner@x.org",
    ownerName: "",
    ownerContactEmail: "",
    groupName: null,
    target: { kind: "user", email, name: "" },
    permission,
    ...extra,
  };
}

export function groupRow(repo: string, id: number, permission: string, name = "", extra: Partial<ShareMapRow> = {}): ShareMapRow {
  return { ...userRow(repo, "", permission, extra), target: { kind: "group", id, name } };
}

export function shareMap(rows: ShareMapRow[], extra: Partial<ShareMap> = {}): ShareMap {
  return { rows, librariesScanned: 3, truncated: false, failures: [], ...extra };
}

export function member(email: string, name = "", contactEmail: string | null = null): GroupMember {
  return { email, name, contactEmail, loginId: "", isAdmin: false, role: "Member" };
}

export const commandError = (code: string, detail: string | null = null) => ({ code, message: code, detail });

export function link(token: string, over: Partial<ShareLink> = {}): ShareLink {
  return {
    name: `${token}.pdf`,
    token,
    creatorEmail: "c@x.org",
    creatorName: "",
    ctime: null,
    viewCnt: 0,
    expireDate: null,
    isExpired: false,
    ...over,
  };
}
