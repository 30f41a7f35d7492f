import { createStore, useStore } from "zustand";
import { createGeneration } from "../lib/generation";

export interface ShareMapFields {
  map: unknown | null;
  loading: boolean;
  error: string | null;
  loadedAt: string | null;
  phaseKey: string | null;
  done: number;
  total: number | null;
  view: "map" | "links";
  target: "all" | "user" | "group";
  permission: "all" | "admin" | "rw" | "r" | "other";
  query: string;
  column: "library" | "owner" | "target" | "permission";
  ascending: boolean;
  expanded: ReadonlySet<string>;
  mapMode: "table" | "grid";
  membersByGroup: ReadonlyMap<number, unknown>;
  resolving: { done: number; total: number } | null;
}

export interface ShareMapState extends ShareMapFields {
  /** Every field back to its start; a build or member lookup still running is then ignored. */
  reset(): void;
}

export const shareMapLoadGeneration = createGeneration();
export const shareMapResolveGeneration = createGeneration();

const initial = (): ShareMapFields => ({
  map: null,
  loading: false,
  error: null,
  loadedAt: null,
  phaseKey: null,
  done: 0,
  total: null,
  view: "map",
  target: "all",
  permission: "all",
  query: "",
  column: "library",
  ascending: true,
  expanded: new Set(),
  mapMode: "table",
  membersByGroup: new Map(),
  resolving: null,
});

export const shareMapStore = createStore<ShareMapState>()((set) => ({
  ...initial(),
  reset() {
    shareMapLoadGeneration.invalidate();
    shareMapResolveGeneration.invalidate();
    set(initial());
  },
}));

export function useShareMapStore<T>(selector: (s: ShareMapState) => T): T {
  return useStore(shareMapStore, selector);
}
