import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { createToastStore, TOAST_MS } from "./toast-store";

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const ids = (s: { toasts: { id: number }[] }) => s.toasts.map((t) => t.id);

describe("ToastStore", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows three, queues the fourth, and promotes it with a full display time", () => {
    const store = createToastStore();
    const [a, b, c, d] = ["a", "b", "c", "d"].map((m) => store.getState().push(m));
    expect(ids(store.getState())).toEqual([a, b, c]);
    expect(store.getState().queue.map((t) => t.id)).toEqual([d]);

    vi.advanceTimersByTime(4000);
    store.getState().dismiss(b);
    expect(ids(store.getState())).toEqual([a, c, d]);

    // a and c expire 8000 and 8002 ms after their push; d 8000 ms after promotion.
    vi.advanceTimersByTime(TOAST_MS - 4000 - 1);
    expect(ids(store.getState())).toEqual([a, c, d]);
    vi.advanceTimersByTime(1);
    expect(ids(store.getState())).toEqual([c, d]);
    vi.advanceTimersByTime(2);
    expect(ids(store.getState())).toEqual([d]);
    vi.advanceTimersByTime(3997);
    expect(ids(store.getState())).toEqual([d]);
    vi.advanceTimersByTime(1);
    expect(ids(store.getState())).toEqual([]);
  });

  it("expires toasts pushed together in their order", () => {
    const store = createToastStore();
    const [a, b, c] = ["a", "b", "c"].map((m) => store.getState().push(m));
    vi.advanceTimersByTime(TOAST_MS);
    expect(ids(store.getState())).toEqual([b, c]);
    vi.advanceTimersByTime(1);
    expect(ids(store.getState())).toEqual([c]);
    vi.advanceTimersByTime(1);
    expect(ids(store.getState())).toEqual([]);
    expect(a).toBe(1);
  });

  it("never shows a queued toast that was dismissed", () => {
    const store = createToastStore();
    const [a, , , d] = ["a", "b", "c", "d"].map((m) => store.getState().push(m));
    store.getState().dismiss(d);
    expect(store.getState().queue).toEqual([]);
    store.getState().dismiss(a);
    expect(store.getState().toasts.map((t) => t.message)).toEqual(["b", "c"]);
  });

  it("does not expire while held, and runs a full time after release", () => {
    const store = createToastStore();
    const id = store.getState().push("held");
    vi.advanceTimersByTime(7000);
    store.getState().hold(id);
    vi.advanceTimersByTime(60_000);
    expect(ids(store.getState())).toEqual([id]);
    store.getState().release(id);
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(ids(store.getState())).toEqual([id]);
    vi.advanceTimersByTime(1);
    expect(ids(store.getState())).toEqual([]);
  });

  it("runs an undo once, then shows the undone text with a fresh timer", async () => {
    const store = createToastStore();
    const run = deferred();
    const undo = { run: vi.fn(() => run.promise), undoneMessage: "back again" };
    const id = store.getState().push("removed", undo);
    vi.advanceTimersByTime(5000);

    const first = store.getState().runUndo(id);
    const second = store.getState().runUndo(id);
    expect(undo.run).toHaveBeenCalledTimes(1);
    expect(store.getState().toasts[0].undoRunning).toBe(true);
    // The timer is stopped while the undo runs.
    vi.advanceTimersByTime(60_000);
    expect(ids(store.getState())).toEqual([id]);

    run.resolve();
    await Promise.all([first, second]);
    const toast = store.getState().toasts[0];
    expect(toast).toMatchObject({ message: "back again", undo: null, undoRunning: false, tone: "success" });
    await store.getState().runUndo(id);
    expect(undo.run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(TOAST_MS);
    expect(ids(store.getState())).toEqual([]);
  });

  it("keeps a failed undo as an alert without a timer, through hover in and out", async () => {
    await i18n.changeLanguage("en");
    const store = createToastStore();
    const id = store.getState().push("removed", {
      run: () => Promise.reject({ code: "network", message: "m", detail: "refused" }),
      undoneMessage: "never",
    });
    await store.getState().runUndo(id);
    expect(store.getState().toasts[0]).toMatchObject({
      tone: "undoError",
      message: "The server could not be reached: refused",
      undo: null,
      undoRunning: false,
    });
    store.getState().hold(id);
    store.getState().release(id);
    vi.advanceTimersByTime(10 * TOAST_MS);
    expect(ids(store.getState())).toEqual([id]);
    store.getState().dismiss(id);
    expect(store.getState().toasts).toEqual([]);
  });

  it("drops an undo outcome that arrives after the toast has gone", async () => {
    const store = createToastStore();
    const run = deferred();
    const id = store.getState().push("removed", { run: () => run.promise, undoneMessage: "back" });
    const other = store.getState().push("other");
    const pending = store.getState().runUndo(id);
    // Pointer over and away during the undo: the toast times out meanwhile.
    store.getState().hold(id);
    store.getState().release(id);
    vi.advanceTimersByTime(TOAST_MS);
    expect(ids(store.getState())).toEqual([other]);
    run.resolve();
    await pending;
    expect(store.getState().toasts.map((t) => t.message)).toEqual(["other"]);
  });

  it("drops a failed undo's outcome after a reset, and ignores unknown ids", async () => {
    const store = createToastStore();
    const run = deferred();
    const id = store.getState().push("x", { run: () => run.promise, undoneMessage: "y" });
    const pending = store.getState().runUndo(id);
    store.getState().reset();
    run.reject("late failure");
    await pending;
    expect(store.getState().toasts).toEqual([]);
    await store.getState().runUndo(12345);
    store.getState().dismiss(12345);
    store.getState().release(12345);
    expect(store.getState().toasts).toEqual([]);
  });

  it("reset clears toasts, queue and timers, and ids keep counting", () => {
    const store = createToastStore();
    for (const m of ["a", "b", "c", "d", "e"]) store.getState().push(m);
    store.getState().reset();
    expect(store.getState()).toMatchObject({ toasts: [], queue: [] });
    expect(vi.getTimerCount()).toBe(0);
    expect(store.getState().push("f")).toBe(6);
  });
});
