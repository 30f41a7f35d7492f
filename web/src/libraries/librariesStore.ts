import { createStore, useStore } from "zustand";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import {
  listLibraries,
  listTrashLibraries,
  searchLibrariesByName,
  searchLibrariesByOwner,
  type Library,
  type LibraryOrder,
  type TrashLibrary,
} from "./api";

export const LIBRARIES_PAGE_SIZE = 25;

export type LibraryScope = "active" | "trash";
export type SearchMode = "name" | "owner";

export interface LibrarySearch {
  mode: SearchMode;
  query: string;
}

export interface LibrariesListState {
  scope: LibraryScope;
  libraries: Library[];
  trash: TrashLibrary[];
  /** The page the server reported for the rows shown. */
  page: number;
  perPage: number;
  hasNextPage: boolean;
  orderBy: LibraryOrder | null;
  /** The search whose results are shown; null in list mode. */
  search: LibrarySearch | null;
  loading: boolean;
  error: string | null;
}

export interface LibrariesState extends LibrariesListState {
  loadPage(page: number): Promise<void>;
  setScope(scope: LibraryScope): Promise<void>;
  setOrder(orderBy: LibraryOrder | null): Promise<void>;
  setSearch(search: LibrarySearch | null): Promise<void>;
  refresh(): Promise<void>;
  /** Scope back to "active" and the list to its start; a load still running is then ignored. */
  reset(): void;
}

/** Shared by page loads, searches and resets: only the latest request's reply is applied. */
export const librariesGeneration = createGeneration();

const initial = (): LibrariesListState => ({
  scope: "active",
  libraries: [],
  trash: [],
  page: 1,
  perPage: LIBRARIES_PAGE_SIZE,
  hasNextPage: false,
  orderBy: null,
  search: null,
  loading: false,
  error: null,
});

export const librariesStore = createStore<LibrariesState>()((set, get) => ({
  ...initial(),

  async loadPage(page) {
    const gen = librariesGeneration.next();
    const { scope, orderBy, perPage } = get();
    set({ loading: true, error: null, search: null });
    try {
      if (scope === "trash") {
        const reply = await listTrashLibraries(page, perPage);
        if (!librariesGeneration.isCurrent(gen)) return;
        set({
          trash: reply.libraries,
          libraries: [],
          page: reply.currentPage,
          hasNextPage: reply.hasNextPage,
          loading: false,
        });
      } else {
        const reply = await listLibraries(page, perPage, orderBy);
        if (!librariesGeneration.isCurrent(gen)) return;
        set({
          libraries: reply.libraries,
          trash: [],
          page: reply.currentPage,
          hasNextPage: reply.hasNextPage,
          loading: false,
        });
      }
    } catch (error) {
      if (!librariesGeneration.isCurrent(gen)) return;
      set({ libraries: [], trash: [], hasNextPage: false, loading: false, error: describeError(error) });
    }
  },

  setScope(scope) {
    set({ scope, search: null, libraries: [], trash: [], hasNextPage: false });
    return get().loadPage(1);
  },

  setOrder(orderBy) {
    set({ orderBy });
    return get().loadPage(1);
  },

  async setSearch(search) {
    const query = search?.query.trim() ?? "";
    if (search === null || query === "") {
      set({ search: null });
      return get().loadPage(1);
    }
    const gen = librariesGeneration.next();
    set({ loading: true, error: null, search: { mode: search.mode, query } });
    try {
      const found = search.mode === "owner" ? await searchLibrariesByOwner(query) : await searchLibrariesByName(query);
      if (!librariesGeneration.isCurrent(gen)) return;
      set({ libraries: found, trash: [], hasNextPage: false, page: 1, loading: false });
    } catch (error) {
      if (!librariesGeneration.isCurrent(gen)) return;
      set({ libraries: [], trash: [], hasNextPage: false, loading: false, error: describeError(error) });
    }
  },

  async refresh() {
    const { search, scope, page } = get();
    if (search !== null) return get().setSearch(search);
    await get().loadPage(page);
    const now = get();
    const rows = scope === "trash" ? now.trash : now.libraries;
    // The last row of the last page went away: step back one page.
    if (
      page > 1 &&
      now.scope === scope &&
      now.page === page &&
      now.search === null &&
      now.error === null &&
      !now.loading &&
      rows.length === 0 &&
      !now.hasNextPage
    ) {
      await get().loadPage(page - 1);
    }
  },

  reset() {
    librariesGeneration.invalidate();
    set(initial());
  },
}));

export function useLibrariesStore<T>(selector: (s: LibrariesState) => T): T {
  return useStore(librariesStore, selector);
}
