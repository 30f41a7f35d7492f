import { createStore, useStore } from "zustand";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { listUsers, searchUsers, type User } from "./api";

export const USERS_PAGE_SIZE = 25;

export interface UsersListState {
  users: User[];
  /** The server's total in list mode; the number of results while searching. */
  totalCount: number;
  page: number;
  perPage: number;
  /** The trimmed search text; empty means list mode. */
  query: string;
  loading: boolean;
  error: string | null;
}

export interface UsersState extends UsersListState {
  loadPage(page: number): Promise<void>;
  setQuery(text: string): Promise<void>;
  refresh(): Promise<void>;
  /** Back to the initial list; a load still running is then ignored. */
  reset(): void;
}

/** Shared by list loads and searches: only the latest request's reply is applied. */
export const usersGeneration = createGeneration();

const initial = (): UsersListState => ({
  users: [],
  totalCount: 0,
  page: 1,
  perPage: USERS_PAGE_SIZE,
  query: "",
  loading: false,
  error: null,
});

export const usersStore = createStore<UsersState>()((set, get) => ({
  ...initial(),

  async loadPage(page) {
    const gen = usersGeneration.next();
    set({ loading: true, error: null });
    try {
      const reply = await listUsers(page, USERS_PAGE_SIZE);
      if (!usersGeneration.isCurrent(gen)) return;
      set({
        users: reply.users,
        totalCount: reply.totalCount,
        page: reply.page,
        perPage: reply.perPage,
        query: "",
        loading: false,
      });
    } catch (error) {
      if (!usersGeneration.isCurrent(gen)) return;
      set({ users: [], totalCount: 0, loading: false, error: describeError(error) });
    }
  },

  async setQuery(text) {
    const query = text.trim();
    if (query === "") {
      set({ query: "" });
      return get().loadPage(1);
    }
    const gen = usersGeneration.next();
    set({ query, loading: true, error: null });
    try {
      const users = await searchUsers(query);
      if (!usersGeneration.isCurrent(gen)) return;
      set({ users, totalCount: users.length, page: 1, loading: false });
    } catch (error) {
      if (!usersGeneration.isCurrent(gen)) return;
      set({ users: [], totalCount: 0, loading: false, error: describeError(error) });
    }
  },

  async refresh() {
    const { query, page } = get();
    if (query !== "") return get().setQuery(query);
    await get().loadPage(page);
    const now = get();
    // A page emptied by a deletion steps back to the one before.
    if (page > 1 && now.page === page && now.query === "" && now.users.length === 0 && now.error === null) {
      await get().loadPage(page - 1);
    }
  },

  reset() {
    usersGeneration.invalidate();
    set(initial());
  },
}));

export function useUsersStore<T>(selector: (s: UsersState) => T): T {
  return useStore(usersStore, selector);
}
