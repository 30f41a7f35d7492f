import { createStore, useStore } from "zustand";
import { createGeneration } from "../lib/generation";

// The NAS is not tied to a server connection, so leaving a connection keeps
// this store's contents: it deliberately has no reset.
export interface NasState {
  status: unknown | null;
  path: string | null;
  entries: unknown[];
  error: string | null;
}

export const nasGeneration = createGeneration();

export const nasStore = createStore<NasState>()(() => ({
  status: null,
  path: null,
  entries: [],
  error: null,
}));

export function useNasStore<T>(selector: (s: NasState) => T): T {
  return useStore(nasStore, selector);
}
