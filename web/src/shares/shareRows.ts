import type { OwnerIdentity } from "../users/display";
import { compareFor, libraryIdentity } from "../libraries/helpers";
import type { Library } from "../libraries/api";
import type { LibraryShare, ShareTarget } from "./api";
import { shareTargetIdentity, shareTargetKey } from "./labels";
import { isShareLevel, permissionAppearance, shareLevels, type AccessIconKind, type AccessTone, type ShareLevel } from "./tones";

export interface ShareRow {
  key: string;
  kind: "owner" | "group" | "user";
  identity: OwnerIdentity;
  permission: string | null;
  target: ShareTarget | null;
  isUnknownCode: boolean;
  tone: AccessTone;
  iconKind: AccessIconKind;
}

function shareRow(share: LibraryShare): ShareRow {
  const appearance = permissionAppearance(share.permission);
  return {
    key: shareTargetKey(share.target),
    kind: share.target.kind,
    identity: shareTargetIdentity(share.target),
    permission: share.permission,
    target: share.target,
    isUnknownCode: !isShareLevel(share.permission),
    ...appearance,
  };
}

function byLabel(rows: ShareRow[], locale: string): ShareRow[] {
  const compare = compareFor(locale);
  return rows.sort((a, b) => compare(a.identity.label, b.identity.label));
}

/** The owner first, then the group shares, then the user shares, each sorted by label. */
export function buildShareRows(
  library: Library,
  users: readonly LibraryShare[],
  groups: readonly LibraryShare[],
  locale: string,
): ShareRow[] {
  const owner: ShareRow = {
    key: "owner",
    kind: "owner",
    identity: libraryIdentity(library),
    permission: null,
    target: null,
    isUnknownCode: false,
    tone: "full",
    iconKind: "owner",
  };
  return [owner, ...byLabel(groups.map(shareRow), locale), ...byLabel(users.map(shareRow), locale)];
}

export function countShareLevels(rows: readonly ShareRow[]): Record<ShareLevel, number> {
  const counts: Record<ShareLevel, number> = { admin: 0, rw: 0, r: 0 };
  for (const row of rows) {
    if (row.kind === "owner" || row.permission === null) continue;
    if ((shareLevels as readonly string[]).includes(row.permission)) counts[row.permission as ShareLevel] += 1;
  }
  return counts;
}
