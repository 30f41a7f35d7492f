import { createStore, useStore } from "zustand";
import { createGeneration } from "../lib/generation";

export type LibraryScope = "active" | "trash";

export interface LibrariesListState {
  scope: LibraryScope;
  libraries: unknown[];
  trash: unknown[];
  page: number;
  hasNextPage: boolean;
  orderBy: string | null;
  search: string | null;
  loading: boolean;
  error: string | null;
}

export interface LibrariesState extends LibrariesListState {
  /** Scope back to "active" and the list to its start; a load still running is then ignored. */
  reset(): void;
}

export const librariesGeneration = createGeneration();

const initial = (): LibrariesListState => ({
  scope: "active",
  libraries: [],
  trash: [],
  page: 1,
  hasNextPage: false,
  orderBy: null,
  search: null,
  loading: false,
  error: null,
});

export const librariesStore = createStore<LibrariesState>()((set) => ({
  ...initial(),
  reset() {
    librariesGeneration.invalidate();
    set(initial());
  },
}));

export function useLibrariesStore<T>(selector: (s: LibrariesState) => T): T {
  return useStore(librariesStore, selector);
}
