import { createStore, useStore } from "zustand";
import { createGeneration } from "../lib/generation";

export const GROUPS_PAGE_SIZE = 25;

/** What GroupsView hands over when a group is opened. */
export interface GroupRef {
  id: number;
  name: string;
  [field: string]: unknown;
}

export interface GroupsListState {
  groups: GroupRef[];
  page: number;
  perPage: number;
  hasNextPage: boolean;
  query: string;
  loading: boolean;
  error: string | null;
}

export interface GroupsState extends GroupsListState {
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

export const groupsStore = createStore<GroupsState>()((set) => ({
  ...initial(),
  reset() {
    groupsGeneration.invalidate();
    set(initial());
  },
}));

export function useGroupsStore<T>(selector: (s: GroupsState) => T): T {
  return useStore(groupsStore, selector);
}
