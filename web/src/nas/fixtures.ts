import type { NasConnection, NasEntry, NasListing, NasStatus } from "./api";
import { clearOtpContext, nasStore } from "./nasStore";

export const PIN = "sha256//" + "A".repeat(43) + "=";

export function connection(over: Partial<NasConnection> = {}): NasConnection {
  return {
    tailscaleHost: "nas.tail1234.ts.net",
    port: 5001,
    username: "backup",
    remotePath: "/backup",
    enabled: true,
    showRootLabel: false,
    certificatePin: null,
    ...over,
  };
}

export function status(over: Partial<NasStatus> = {}, conn: Partial<NasConnection> | null = {}): NasStatus {
  return {
    connection: conn === null ? null : connection(conn),
    hasPassword: true,
    connected: false,
    ...over,
  };
}

export function entry(path: string, isDir = false, over: Partial<NasEntry> = {}): NasEntry {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return { name, path, isDir, size: isDir ? null : 1200, modified: "2023-11-14T22:13:20+00:00", ...over };
}

export function listing(path: string, entries: NasEntry[], total = entries.length, offset = 0): NasListing {
  return { path, total, offset, entries };
}

/** The store back to its start; the program never does this, tests must. */
export function resetNasStore() {
  clearOtpContext();
  nasStore.setState({
    status: null,
    loading: false,
    error: null,
    phase: { kind: "idle" },
    testPhase: { kind: "idle" },
  });
}
