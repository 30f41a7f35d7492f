import { createStore, useStore } from "zustand";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { listGroups, searchGroups } from "./api";
import type { Group } from "./types";

export const GROUPS_PAGE_SIZE = 25;

/** What GroupsView hands over when a group is opened. */
export type GroupRef = Group;

export interface GroupsListState {
  groups: Group[];
  page: number;
  perPage: number;
  hasNextPage: boolean;
  /** The active search (trimmed); empty while pages are shown. */
  query: string;
  loading: boolean;
  error: string | null;
}

export interface GroupsState extends GroupsListState {
  loadPage(page: number): Promise<void>;
  setQuery(text: string): Promise<void>;
  refresh(): Promise<void>;
  /** Back to the initial list; a load still running is then ignored. */
  reset(): void;
}

export const groupsGeneration = createGeneration();

const initial = (): GroupsListState => ({
  groups: [],
  page: 1,
  perPage: GROUPS_PAGE_SIZE,
  hasNextPage: false,
  query: "",
  loading: false,
  error: null,
});

export const groupsStore = createStore<GroupsState>()((set, get) => {
  const fail = (error: unknown) =>
    set({ groups: [], hasNextPage: false, loading: false, error: describeError(error) });

  async function search(query: string) {
    const gen = groupsGeneration.next();
    set({ loading: true, error: null, query });
    try {
      const groups = await searchGroups(query);
      if (!groupsGeneration.isCurrent(gen)) return;
      set({ groups, hasNextPage: false, page: 1, loading: false });
    } catch (error) {
      if (groupsGeneration.isCurrent(gen)) fail(error);
    }
  }

  return {
    ...initial(),

    async loadPage(page) {
      const gen = groupsGeneration.next();
      set({ loading: true, error: null, query: "" });
      try {
        const reply = await listGroups(page, get().perPage);
        if (!groupsGeneration.isCurrent(gen)) return;
        // The server may answer with another page than the one asked for.
        set({ groups: reply.groups, page: reply.currentPage, hasNextPage: reply.hasNextPage, loading: false });
      } catch (error) {
        if (groupsGeneration.isCurrent(gen)) fail(error);
      }
    },

    async setQuery(text) {
      const query = text.trim();
      if (query === "") {
        set({ query: "" });
        await get().loadPage(1);
        return;
      }
      await search(query);
    },

    async refresh() {
      const { query, page } = get();
      if (query !== "") {
        await search(query);
        return;
      }
      await get().loadPage(page);
      const now = get();
      // A last page emptied by a deletion falls back one page.
      if (
        now.query === "" &&
        now.page === page &&
        page > 1 &&
        !now.loading &&
        now.error === null &&
        now.groups.length === 0
      ) {
        await get().loadPage(page - 1);
      }
    },

    reset() {
      groupsGeneration.invalidate();
      set(initial());
    },
  };
});

export function useGroupsStore<T>(selector: (s: GroupsState) => T): T {
  return useStore(groupsStore, selector);
}
