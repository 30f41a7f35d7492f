import type { TFunction } from "i18next";
import { useEffect, useRef, useState } from "react";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import type { Library } from "../libraries/api";
import { compareFor, fetchAllLibraries } from "../libraries/helpers";
import type { AccessPath, LibraryAccess, StrongestAccess } from "./api";
import { permissionLabel } from "./labels";
import { noAccessAppearance, strongestAccessAppearance, type AccessTone, type StrongestAppearance } from "./tones";

/** One line of the panel: a reached library, or (paths empty, strongest null) one it does not reach. */
export interface AccessRowData {
  repoId: string;
  name: string;
  ownerName: string;
  paths: AccessPath[];
  strongest: StrongestAccess | null;
}

export function rowAppearance(row: AccessRowData): StrongestAppearance {
  return row.strongest === null ? noAccessAppearance : strongestAccessAppearance(row.strongest);
}

export const toneOrder: AccessTone[] = ["full", "readOnly", "none", "unknown"];

export interface ToneShare {
  tone: AccessTone;
  count: number;
  percent: number;
}

/** Counts per tone in a fixed order; the last share takes the remainder so the shares add up to 100. */
export function toneSummary(tones: readonly AccessTone[]): ToneShare[] {
  if (tones.length === 0) return [];
  const out: ToneShare[] = [];
  for (const tone of toneOrder) {
    const count = tones.filter((t) => t === tone).length;
    if (count > 0) out.push({ tone, count, percent: (count / tones.length) * 100 });
  }
  const before = out.slice(0, -1).reduce((sum, s) => sum + s.percent, 0);
  out[out.length - 1].percent = 100 - before;
  return out;
}

export type SeverAction =
  | { kind: "revokeShare" }
  | { kind: "leaveGroup"; groupId: number; groupName: string }
  | { kind: "none"; reasonKey: string };

export function severActionFor(path: AccessPath): SeverAction {
  switch (path.kind) {
    case "owned":
      return { kind: "none", reasonKey: "access.ownedNoAction" };
    case "directShare":
      return { kind: "revokeShare" };
    case "viaGroup":
      return path.isGroupOwner
        ? { kind: "none", reasonKey: "access.groupOwnerNoAction" }
        : { kind: "leaveGroup", groupId: path.groupId, groupName: path.groupName };
  }
}

export function pathText(path: AccessPath, t: TFunction): string {
  switch (path.kind) {
    case "owned":
      return t("access.pathOwned");
    case "directShare":
      return path.permission === null
        ? t("access.pathDirectShareUnknown")
        : t("access.pathDirectShare", { permission: permissionLabel(path.permission, t) });
    case "viaGroup":
      return t("access.pathViaGroup", { group: path.groupName, permission: permissionLabel(path.permission, t) });
  }
}

export function badgeText(strongest: StrongestAccess | null, t: TFunction): string {
  if (strongest === null) return t("access.toneNone");
  switch (strongest.kind) {
    case "owner":
      return t("access.strongestOwner");
    case "exactly":
      return t("access.strongestExactly", { permission: permissionLabel(strongest.permission, t) });
    case "atLeast":
      return t("access.strongestAtLeast", { permission: permissionLabel(strongest.permission, t) });
    default:
      return t("access.strongestUnknown");
  }
}

/** The libraries of the full list the account does not reach, by owner label then name. */
export function unreachedLibraries(
  all: readonly Library[],
  reached: readonly LibraryAccess[],
  locale: string,
): AccessRowData[] {
  const ids = new Set(reached.map((l) => l.repoId));
  const compare = compareFor(locale);
  return all
    .filter((l) => !ids.has(l.id))
    .map((l) => ({
      repoId: l.id,
      name: l.name,
      ownerName: l.ownerName !== "" ? l.ownerName : l.ownerContactEmail,
      paths: [],
      strongest: null,
    }))
    .sort((a, b) => compare(a.ownerName, b.ownerName) || compare(a.name, b.name));
}

export function filterAccessRows(
  rows: readonly AccessRowData[],
  tone: AccessTone | null,
  search: string,
  locale: string,
): AccessRowData[] {
  const text = search.trim().toLocaleLowerCase(locale);
  return rows.filter((row) => {
    if (tone !== null && rowAppearance(row).tone !== tone) return false;
    if (text === "") return true;
    return (
      row.name.toLocaleLowerCase(locale).includes(text) || row.ownerName.toLocaleLowerCase(locale).includes(text)
    );
  });
}

export interface AllLibraries {
  libraries: Library[];
  truncated: boolean;
  loading: boolean;
  error: string | null;
}

/** Every library of the server while `enabled`; off empties it and drops a reply still on its way. */
export function useAllLibraries(enabled: boolean): AllLibraries {
  const generation = useRef(createGeneration()).current;
  const [state, setState] = useState<AllLibraries>({ libraries: [], truncated: false, loading: false, error: null });
  useEffect(() => {
    const gen = generation.next();
    if (!enabled) {
      setState({ libraries: [], truncated: false, loading: false, error: null });
      return;
    }
    setState({ libraries: [], truncated: false, loading: true, error: null });
    fetchAllLibraries().then(
      (reply) => {
        if (generation.isCurrent(gen)) setState({ ...reply, loading: false, error: null });
      },
      (err) => {
        if (generation.isCurrent(gen)) {
          setState({ libraries: [], truncated: false, loading: false, error: describeError(err) });
        }
      },
    );
    return () => generation.invalidate();
  }, [enabled, generation]);
  return state;
}
