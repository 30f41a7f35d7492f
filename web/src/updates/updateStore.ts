import { createStore, useStore } from "zustand";
import { describeError } from "../i18n/describeError";
import {
  appVersion,
  Channel,
  checkForUpdate,
  downloadUpdate,
  installUpdate,
  restartApp,
  type DownloadEvent,
  type UpdateMetadata,
} from "../ipc";
import { createGeneration } from "../lib/generation";
import { readNotesI18n, type NotesByLang } from "./notes";

export type UpdatePhase =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "available"; version: string; notes: string | null; notesByLang: NotesByLang | null }
  | { kind: "downloading"; percent: number | null }
  | { kind: "ready"; version: string }
  | { kind: "failed"; message: string };

export interface UpdateState {
  /** The running program's version, or null until read (or when it cannot be). */
  version: string | null;
  phase: UpdatePhase;
  loadVersion(): Promise<void>;
  /** Never throws; a silent check that fails only warns on the console. */
  check(options?: { silent?: boolean }): Promise<void>;
  download(): Promise<void>;
  install(): Promise<void>;
}

/** The shell's handle of the offered update, plus the downloaded package once there is one. */
interface PendingUpdate {
  meta: UpdateMetadata;
  bytesRid: number | null;
}

/** Percentage of `received` out of `total` bytes; null while no total is known. */
export function downloadPercent(received: number, total: number): number | null {
  if (!(total > 0)) return null;
  return Math.min(100, Math.round((received * 100) / total));
}

export function createUpdateStore() {
  // Outside the observable state: the newest check or download alone decides
  // the phase, and the shell handle is no business of the views.
  const generation = createGeneration();
  let pending: PendingUpdate | null = null;
  let installing = false;

  return createStore<UpdateState>()((set, get) => ({
    version: null,
    phase: { kind: "idle" },

    async loadVersion() {
      try {
        const version = await appVersion();
        set({ version: typeof version === "string" && version !== "" ? version : null });
      } catch {
        set({ version: null });
      }
    },

    async check({ silent = false } = {}) {
      const gen = generation.next();
      set({ phase: { kind: "checking" } });
      let found: UpdateMetadata | null;
      try {
        found = await checkForUpdate();
      } catch (error) {
        if (!generation.isCurrent(gen)) return;
        pending = null;
        if (silent) {
          console.warn("[updates] a háttér-ellenőrzés nem sikerült:", error);
          set({ phase: { kind: "idle" } });
        } else {
          set({ phase: { kind: "failed", message: describeError(error) } });
        }
        return;
      }
      if (!generation.isCurrent(gen)) return;
      if (found == null) {
        pending = null;
        set({ phase: { kind: "idle" } });
        return;
      }
      pending = { meta: found, bytesRid: null };
      set({
        phase: {
          kind: "available",
          version: found.version,
          notes: found.body ?? null,
          notesByLang: readNotesI18n(found.rawJson),
        },
      });
    },

    async download() {
      const update = pending;
      if (!update || get().phase.kind !== "available") return;
      const gen = generation.next();
      const version = update.meta.version;
      let total = 0;
      let received = 0;
      set({ phase: { kind: "downloading", percent: null } });

      const onEvent = new Channel<DownloadEvent>((message) => {
        if (!generation.isCurrent(gen) || typeof message !== "object" || message === null) return;
        if (message.event === "Started") {
          const length = (message.data as { contentLength?: unknown } | undefined)?.contentLength;
          total = typeof length === "number" && Number.isFinite(length) ? length : 0;
        } else if (message.event === "Progress") {
          const chunk = (message.data as { chunkLength?: unknown } | undefined)?.chunkLength;
          if (typeof chunk === "number" && Number.isFinite(chunk)) received += chunk;
          set({ phase: { kind: "downloading", percent: downloadPercent(received, total) } });
        }
      });

      try {
        const bytesRid = await downloadUpdate(update.meta.rid, onEvent);
        if (!generation.isCurrent(gen)) return;
        update.bytesRid = bytesRid;
        set({ phase: { kind: "ready", version } });
      } catch (error) {
        if (!generation.isCurrent(gen)) return;
        set({ phase: { kind: "failed", message: describeError(error) } });
      }
    },

    async install() {
      const update = pending;
      if (!update || update.bytesRid === null || get().phase.kind !== "ready") return;
      // A second click while the first installation runs would install the same package again.
      if (installing) return;
      installing = true;
      try {
        await installUpdate(update.meta.rid, update.bytesRid);
        await restartApp();
      } catch (error) {
        set({ phase: { kind: "failed", message: describeError(error) } });
      } finally {
        installing = false;
      }
    },
  }));
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;

/** The page's one update store; it outlives every frame change. */
export const updateStore: UpdateStore = createUpdateStore();

export function useUpdateStore<T>(selector: (s: UpdateState) => T, store: UpdateStore = updateStore): T {
  return useStore(store, selector);
}
