import { createStore, useStore } from "zustand";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { listLinks, type LinkDirection, type LinkKind, type LinkOrderBy, type ShareLink } from "./api";

export type { LinkKind };

export const LINKS_PER_PAGE = 25;

export interface LinksListState {
  kind: LinkKind;
  links: ShareLink[];
  count: number;
  page: number;
  perPage: number;
  orderBy: LinkOrderBy | null;
  direction: LinkDirection | null;
  openToken: string | null;
  loading: boolean;
  error: string | null;
}

export interface LinksState extends LinksListState {
  loadPage(page: number): Promise<void>;
  setKind(kind: LinkKind): Promise<void>;
  setOrder(orderBy: LinkOrderBy | null, direction: LinkDirection | null): Promise<void>;
  setOpenToken(token: string | null): void;
  /** Reloads the page shown; steps back one page when it came back empty. */
  refresh(): Promise<void>;
  /** Kind back to "share" and the list to its start; a load still running is then ignored. */
  reset(): void;
}

export const linksGeneration = createGeneration();

const initial = (): LinksListState => ({
  kind: "share",
  links: [],
  count: 0,
  page: 1,
  perPage: LINKS_PER_PAGE,
  orderBy: null,
  direction: null,
  openToken: null,
  loading: false,
  error: null,
});

export const linksStore = createStore<LinksState>()((set, get) => ({
  ...initial(),
  async loadPage(page) {
    const gen = linksGeneration.next();
    const { kind, perPage, orderBy, direction } = get();
    set({ loading: true, error: null });
    try {
      const reply = await listLinks(kind, page, perPage, orderBy, orderBy === null ? null : direction);
      if (!linksGeneration.isCurrent(gen)) return;
      set({ links: reply.links, count: reply.count, page: reply.page, loading: false });
    } catch (err) {
      if (!linksGeneration.isCurrent(gen)) return;
      set({ links: [], count: 0, loading: false, error: describeError(err) });
    }
  },
  async setKind(kind) {
    set({ kind, links: [], count: 0, openToken: null });
    await get().loadPage(1);
  },
  async setOrder(orderBy, direction) {
    set({ orderBy, direction, openToken: null });
    await get().loadPage(1);
  },
  setOpenToken: (openToken) => set({ openToken }),
  async refresh() {
    const { page, kind } = get();
    await get().loadPage(page);
    const s = get();
    if (s.kind === kind && s.page === page && page > 1 && s.links.length === 0) {
      await get().loadPage(page - 1);
    }
  },
  reset() {
    linksGeneration.invalidate();
    set(initial());
  },
}));

export function useLinksStore<T>(selector: (s: LinksState) => T): T {
  return useStore(linksStore, selector);
}
