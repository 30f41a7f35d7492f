import { createStore, useStore } from "zustand";
import { createGeneration } from "../lib/generation";

export type LinkKind = "share" | "upload";

export interface LinksListState {
  kind: LinkKind;
  links: unknown[];
  count: number;
  page: number;
  orderBy: string | null;
  direction: "asc" | "desc" | null;
  openLink: unknown | null;
  loading: boolean;
  error: string | null;
}

export interface LinksState extends LinksListState {
  /** Kind back to "share" and the list to its start; a load still running is then ignored. */
  reset(): void;
}

export const linksGeneration = createGeneration();

const initial = (): LinksListState => ({
  kind: "share",
  links: [],
  count: 0,
  page: 1,
  orderBy: null,
  direction: null,
  openLink: null,
  loading: false,
  error: null,
});

export const linksStore = createStore<LinksState>()((set) => ({
  ...initial(),
  reset() {
    linksGeneration.invalidate();
    set(initial());
  },
}));

export function useLinksStore<T>(selector: (s: LinksState) => T): T {
  return useStore(linksStore, selector);
}
