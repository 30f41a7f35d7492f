import { createStore, useStore } from "zustand";
import { createGeneration } from "../lib/generation";

export const USERS_PAGE_SIZE = 25;

export interface UsersListState {
  users: unknown[];
  totalCount: number;
  page: number;
  perPage: number;
  query: string;
  loading: boolean;
  error: string | null;
}

export interface UsersState extends UsersListState {
  /** Back to the initial list; a load still running is then ignored. */
  reset(): void;
}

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

export const usersStore = createStore<UsersState>()((set) => ({
  ...initial(),
  reset() {
    usersGeneration.invalidate();
    set(initial());
  },
}));

export function useUsersStore<T>(selector: (s: UsersState) => T): T {
  return useStore(usersStore, selector);
}
