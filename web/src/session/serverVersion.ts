import { useSessionStore } from "./sessionStore";

/** The major number of a "major.minor.patch" version text; null when it has none. */
export function majorVersion(version: string): number | null {
  const match = /^\s*(\d+)/.exec(version);
  return match ? Number(match[1]) : null;
}

/**
 * Servers before 12.0 ignore `reshare` on a library transfer: they always keep
 * the library's shares to users, and its shares to groups the new owner is in.
 * An unknown version is taken as a current one.
 */
export function transferAlwaysKeepsShares(version: string): boolean {
  const major = majorVersion(version);
  return major !== null && major < 12;
}

/** The connected server's version, and whether its transfers keep shares whatever is asked. */
export function useTransferShareRule(): { version: string; alwaysKeeps: boolean } {
  const version = useSessionStore((s) => (s.phase.kind === "connected" ? s.phase.session.serverVersion : ""));
  return { version, alwaysKeeps: transferAlwaysKeepsShares(version) };
}
