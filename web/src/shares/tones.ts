import type { StrongestAccess } from "./api";

export type AccessTone = "full" | "readOnly" | "none" | "unknown";
export type AccessIconKind = "owner" | "folderAdmin" | "write" | "read" | "none" | "unknown";

export interface Appearance {
  tone: AccessTone;
  iconKind: AccessIconKind;
}

export interface StrongestAppearance extends Appearance {
  uncertain: boolean;
}

/** The level columns of the share table, strongest first. */
export const shareLevels = ["admin", "rw", "r"] as const;
export type ShareLevel = (typeof shareLevels)[number];

export const permissionRank: Readonly<Record<string, number>> = { r: 1, rw: 2, admin: 3 };

export function rankOf(permission: string | null | undefined): number | undefined {
  return permission != null && Object.hasOwn(permissionRank, permission) ? permissionRank[permission] : undefined;
}

export function isShareLevel(permission: string): permission is ShareLevel {
  return (shareLevels as readonly string[]).includes(permission);
}

/** Solid fills: bars, swatches, dots. */
export const toneFillClass: Record<AccessTone, string> = {
  full: "bg-status-active",
  readOnly: "bg-status-warning",
  none: "bg-status-error",
  unknown: "tone-unknown-fill",
};

/** Pale badges with coloured text. */
export const toneBadgeClass: Record<AccessTone, string> = {
  full: "bg-status-active-bg text-status-active",
  readOnly: "bg-status-warning-bg text-status-warning",
  none: "bg-status-error-bg text-status-error",
  unknown: "bg-status-offline-bg text-status-offline",
};

export function permissionAppearance(permission: string): Appearance {
  switch (permission) {
    case "admin":
      return { tone: "full", iconKind: "folderAdmin" };
    case "rw":
      return { tone: "full", iconKind: "write" };
    case "r":
      return { tone: "readOnly", iconKind: "read" };
    default:
      return { tone: "unknown", iconKind: "unknown" };
  }
}

export function strongestAccessAppearance(access: StrongestAccess): StrongestAppearance {
  switch (access.kind) {
    case "owner":
      return { tone: "full", iconKind: "owner", uncertain: false };
    case "exactly":
      return { ...permissionAppearance(access.permission), uncertain: false };
    case "atLeast": {
      const appearance = permissionAppearance(access.permission);
      return appearance.tone === "full"
        ? { ...appearance, uncertain: true }
        : { tone: "unknown", iconKind: "unknown", uncertain: true };
    }
    default:
      return { tone: "unknown", iconKind: "unknown", uncertain: true };
  }
}

export const noAccessAppearance: StrongestAppearance = { tone: "none", iconKind: "none", uncertain: false };
