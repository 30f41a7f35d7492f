import { createStore, useStore } from "zustand";
import type { GroupMember } from "../groups/types";
import { fetchAllGroupMembers } from "../groups/members";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { listGroupMembers } from "../groups/api";
import { listShareMap, type ShareMap } from "./api";
import {
  MEMBERS_PER_PAGE,
  memberPageFailed,
  memberPagesLoading,
  noMemberPages,
  withMemberPage,
  type MemberPages,
} from "./memberPages";
import type { PermissionFilter, SortColumn, TargetFilter } from "./shareMapRows";

export type GroupMembersEntry =
  | { kind: "resolved"; members: GroupMember[]; truncated: boolean }
  | { kind: "failed"; message: string };

export interface ShareMapFields {
  map: ShareMap | null;
  loading: boolean;
  error: string | null;
  loadedAt: string | null;
  phaseKey: string | null;
  done: number;
  total: number | null;
  view: "map" | "links";
  target: TargetFilter;
  permission: PermissionFilter;
  query: string;
  column: SortColumn;
  ascending: boolean;
  expanded: ReadonlySet<string>;
  mapMode: "table" | "grid";
  membersByGroup: ReadonlyMap<number, GroupMembersEntry>;
  resolving: { done: number; total: number } | null;
  /** What opened group rows read with "Load more", by group, for the map shown. */
  memberPages: ReadonlyMap<number, MemberPages>;
}

export interface ShareMapState extends ShareMapFields {
  /** Every field back to its start; a build or member lookup still running is then ignored. */
  reset(): void;
  setView(view: ShareMapFields["view"]): void;
  setTarget(target: TargetFilter): void;
  setPermission(permission: PermissionFilter): void;
  setQuery(query: string): void;
  setMapMode(mode: ShareMapFields["mapMode"]): void;
  toggleSort(column: SortColumn): void;
  toggleExpanded(key: string): void;
  load(): Promise<void>;
  /** Looks up the members of the map's shared groups, four groups at a time. */
  resolve(): Promise<void>;
  /** Reads page `page` of a group's members for its opened rows; page 1 starts afresh. */
  loadMemberPage(groupId: number, page: number): Promise<void>;
}

export const shareMapLoadGeneration = createGeneration();
export const shareMapResolveGeneration = createGeneration();

/** When the newest map arrived (performance clock), for measuring how fast it is drawn. */
export const mapArrival: { at: number | null; map: ShareMap | null } = { at: null, map: null };

/** How many groups have their members looked up at once. */
export const RESOLVE_WORKERS = 4;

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
  memberPages: new Map(),
});

// The latest page request per group; an older one's reply is dropped.
const memberPageRequests = new Map<number, number>();
let memberPageRequestSeq = 0;

export const shareMapStore = createStore<ShareMapState>()((set, get) => ({
  ...initial(),
  reset() {
    shareMapLoadGeneration.invalidate();
    shareMapResolveGeneration.invalidate();
    // The arrival note would otherwise keep the last map alive after it is gone.
    mapArrival.at = null;
    mapArrival.map = null;
    memberPageRequests.clear();
    set(initial());
  },
  setView: (view) => set({ view }),
  setTarget: (target) => set({ target }),
  setPermission: (permission) => set({ permission }),
  setQuery: (query) => set({ query }),
  setMapMode: (mapMode) => set({ mapMode }),
  toggleSort(column) {
    const s = get();
    set(s.column === column ? { ascending: !s.ascending } : { column, ascending: true });
  },
  toggleExpanded(key) {
    const expanded = new Set(get().expanded);
    if (expanded.has(key)) expanded.delete(key);
    else expanded.add(key);
    set({ expanded });
  },
  async load() {
    const gen = shareMapLoadGeneration.next();
    shareMapResolveGeneration.invalidate();
    set({ loading: true, error: null, phaseKey: null, done: 0, total: null, resolving: null });
    try {
      const map = await listShareMap((message) => {
        if (!shareMapLoadGeneration.isCurrent(gen)) return;
        if (message.event === "phase") {
          set({ phaseKey: message.data.key, total: message.data.total ?? null, done: 0 });
        } else {
          set({ done: message.data.done });
        }
      });
      if (!shareMapLoadGeneration.isCurrent(gen)) return;
      mapArrival.at = performance.now();
      mapArrival.map = map;
      // Lookups started for the map shown while this one loaded belong to that map.
      shareMapResolveGeneration.invalidate();
      memberPageRequests.clear();
      set({
        map,
        loading: false,
        loadedAt: new Date().toISOString(),
        membersByGroup: new Map(),
        resolving: null,
        memberPages: new Map(),
      });
    } catch (err) {
      if (!shareMapLoadGeneration.isCurrent(gen)) return;
      set({ loading: false, error: describeError(err) });
    }
  },
  async resolve() {
    const { map, resolving, membersByGroup } = get();
    if (map === null || resolving !== null) return;
    const ids: number[] = [];
    const seen = new Set<number>();
    for (const row of map.rows) {
      if (row.target.kind !== "group") continue;
      const id = row.target.id;
      if (seen.has(id) || membersByGroup.has(id)) continue;
      seen.add(id);
      ids.push(id);
    }
    if (ids.length === 0) return;
    const gen = shareMapResolveGeneration.next();
    const total = ids.length;
    set({ resolving: { done: 0, total } });
    const found = new Map(membersByGroup);
    let nextIndex = 0;
    let done = 0;
    const worker = async () => {
      while (nextIndex < ids.length) {
        if (!shareMapResolveGeneration.isCurrent(gen)) return;
        const id = ids[nextIndex];
        nextIndex += 1;
        let entry: GroupMembersEntry;
        try {
          const { members, truncated } = await fetchAllGroupMembers(id);
          entry = { kind: "resolved", members, truncated };
        } catch (err) {
          entry = { kind: "failed", message: describeError(err) };
        }
        if (!shareMapResolveGeneration.isCurrent(gen) || get().map !== map) return;
        found.set(id, entry);
        done += 1;
        set({ membersByGroup: new Map(found), resolving: { done, total } });
      }
    };
    await Promise.all(Array.from({ length: Math.min(RESOLVE_WORKERS, total) }, worker));
    if (shareMapResolveGeneration.isCurrent(gen) && get().map === map) set({ resolving: null });
  },
  async loadMemberPage(groupId, page) {
    const map = get().map;
    const request = ++memberPageRequestSeq;
    memberPageRequests.set(groupId, request);
    const current = () => memberPageRequests.get(groupId) === request && get().map === map;
    const put = (change: (pages: MemberPages) => MemberPages) => {
      const memberPages = new Map(get().memberPages);
      memberPages.set(groupId, change(memberPages.get(groupId) ?? noMemberPages));
      set({ memberPages });
    };
    put(memberPagesLoading);
    try {
      const reply = await listGroupMembers(groupId, page, MEMBERS_PER_PAGE);
      if (current()) put((pages) => withMemberPage(pages, page, reply));
    } catch {
      if (current()) put(memberPageFailed);
    }
  },
}));

export function useShareMapStore<T>(selector: (s: ShareMapState) => T): T {
  return useStore(shareMapStore, selector);
}
