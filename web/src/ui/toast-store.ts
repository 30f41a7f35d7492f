import { createStore, useStore } from "zustand";
import { describeError } from "../i18n/describeError";

export const VISIBLE_TOASTS = 3;
export const TOAST_MS = 8000;

export interface UndoAction {
  run(): Promise<unknown>;
  /** Already translated; replaces the message once the undo succeeded. */
  undoneMessage: string;
}

export interface Toast {
  id: number;
  tone: "success" | "undoError";
  message: string;
  undo: UndoAction | null;
  undoRunning: boolean;
}

export interface ToastState {
  toasts: Toast[];
  queue: Toast[];
  push(message: string, undo?: UndoAction): number;
  dismiss(id: number): void;
  hold(id: number): void;
  release(id: number): void;
  runUndo(id: number): Promise<void>;
  reset(): void;
}

export function createToastStore() {
  // Timers live outside the observable state; ids are never reused, so a
  // late undo outcome can always tell whether its toast is still shown.
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  let nextId = 1;

  return createStore<ToastState>()((set, get) => {
    const visible = (id: number) => get().toasts.find((t) => t.id === id);

    const stopTimer = (id: number) => {
      const timer = timers.get(id);
      if (timer !== undefined) {
        clearTimeout(timer);
        timers.delete(id);
      }
    };

    // Toasts shown together expire in push order: 8000, 8001, 8002 ms.
    const arm = (id: number, extraMs: number) => {
      stopTimer(id);
      timers.set(
        id,
        setTimeout(() => {
          timers.delete(id);
          get().dismiss(id);
        }, TOAST_MS + extraMs),
      );
    };

    const update = (id: number, patch: Partial<Toast>) =>
      set((s) => ({ toasts: s.toasts.map((t) => (t.id === id ? { ...t, ...patch } : t)) }));

    return {
      toasts: [],
      queue: [],

      push(message, undo) {
        const toast: Toast = { id: nextId++, tone: "success", message, undo: undo ?? null, undoRunning: false };
        const shown = get().toasts.length;
        if (shown < VISIBLE_TOASTS) {
          set((s) => ({ toasts: [...s.toasts, toast] }));
          arm(toast.id, shown);
        } else {
          set((s) => ({ queue: [...s.queue, toast] }));
        }
        return toast.id;
      },

      dismiss(id) {
        stopTimer(id);
        if (!visible(id)) {
          set((s) => ({ queue: s.queue.filter((t) => t.id !== id) }));
          return;
        }
        const [next, ...rest] = get().queue;
        set((s) => ({
          toasts: [...s.toasts.filter((t) => t.id !== id), ...(next ? [next] : [])],
          queue: rest,
        }));
        if (next) arm(next.id, 0);
      },

      hold(id) {
        stopTimer(id);
      },

      release(id) {
        const toast = visible(id);
        if (toast && toast.tone !== "undoError") arm(id, 0);
      },

      async runUndo(id) {
        const toast = visible(id);
        if (!toast || !toast.undo || toast.undoRunning) return;
        const undo = toast.undo;
        stopTimer(id);
        update(id, { undoRunning: true });
        try {
          await undo.run();
        } catch (error) {
          if (!visible(id)) return;
          update(id, { tone: "undoError", message: describeError(error), undo: null, undoRunning: false });
          return;
        }
        if (!visible(id)) return;
        update(id, { message: undo.undoneMessage, undo: null, undoRunning: false });
        arm(id, 0);
      },

      reset() {
        for (const timer of timers.values()) clearTimeout(timer);
        timers.clear();
        set({ toasts: [], queue: [] });
      },
    };
  });
}

export type ToastStore = ReturnType<typeof createToastStore>;

/** The page's one toast store. */
export const toastStore: ToastStore = createToastStore();

export function useToastStore<T>(selector: (s: ToastState) => T): T {
  return useStore(toastStore, selector);
}

/** Shows a success toast (already translated text), optionally with an undo. */
export function showToast(message: string, undo?: UndoAction): number {
  return toastStore.getState().push(message, undo);
}
