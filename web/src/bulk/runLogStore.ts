import { createStore } from "zustand";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { listBulkRuns, listBulkRunSteps, type BulkRunPage, type BulkStepRecord } from "./api";

export const RUN_LOG_PAGE_SIZE = 10;

/** The steps of one run as far as the log knows them. */
export type StepEntry = "loading" | BulkStepRecord[] | { error: string };

export interface RunLogState {
  page: number;
  reply: BulkRunPage | null;
  loading: boolean;
  error: string | null;
  open: ReadonlySet<number>;
  steps: ReadonlyMap<number, StepEntry>;
  loadPage(page: number): Promise<void>;
  /** Opens or closes a run; its steps are fetched the first time only. */
  toggle(runId: number): Promise<void>;
}

/** A step state the journal never stores: derived when the log is shown. */
export const MAY_HAVE_RUN = "mayHaveRun";

/**
 * The status each step is shown with, in order. A run cut off (interrupted)
 * was waiting on its first unfinished step: that request may have reached the
 * server, so the step reads "may have run" instead of pending.
 */
export function shownStepStatuses(records: readonly BulkStepRecord[], runStatus: string | undefined): string[] {
  const inFlight = runStatus === "interrupted" ? records.findIndex((r) => r.status === "pending") : -1;
  return records.map((r, i) => (i === inFlight ? MAY_HAVE_RUN : r.status));
}

export function pageCount(reply: BulkRunPage | null): number {
  return Math.max(1, Math.ceil((reply?.totalCount ?? 0) / RUN_LOG_PAGE_SIZE));
}

/** One store per shown log: its state lives as long as the view. */
export function createRunLogStore() {
  const generation = createGeneration();
  return createStore<RunLogState>()((set, get) => ({
    page: 1,
    reply: null,
    loading: true,
    error: null,
    open: new Set(),
    steps: new Map(),

    async loadPage(page) {
      const n = generation.next();
      set({ page, loading: true, error: null });
      try {
        const reply = await listBulkRuns(page, RUN_LOG_PAGE_SIZE);
        if (generation.isCurrent(n)) set({ reply, loading: false });
      } catch (err) {
        if (generation.isCurrent(n)) set({ error: describeError(err), loading: false });
      }
    },

    async toggle(runId) {
      const open = new Set(get().open);
      if (open.has(runId)) open.delete(runId);
      else open.add(runId);
      set({ open });
      if (get().steps.has(runId)) return;
      set({ steps: new Map(get().steps).set(runId, "loading") });
      let entry: StepEntry;
      try {
        entry = await listBulkRunSteps(runId);
      } catch (err) {
        entry = { error: describeError(err) };
      }
      set({ steps: new Map(get().steps).set(runId, entry) });
    },
  }));
}
