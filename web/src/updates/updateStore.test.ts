import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type BridgeCall, type FakeBridge } from "../test/bridge";
import { createUpdateStore, downloadPercent, type UpdateStore } from "./updateStore";

const SILENT_WARNING = "[updates] a háttér-ellenőrzés nem sikerült:";

function metadata(version: string, extra: Record<string, unknown> = {}) {
  return {
    rid: 41,
    currentVersion: "1.2.0",
    version,
    date: "2026-05-01T10:00:00Z",
    body: `Notes for ${version}`,
    rawJson: { version, notes: `Notes for ${version}` },
    ...extra,
  };
}

describe("UpdateStore", () => {
  let bridge: FakeBridge;
  let store: UpdateStore;
  const phase = () => store.getState().phase;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    store = createUpdateStore();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  /** Runs a check that offers `meta` and waits for it. */
  async function offer(meta = metadata("1.2.1")) {
    const done = store.getState().check({ silent: true });
    bridge.of("plugin:updater|check").at(-1)!.ok(meta);
    await done;
    expect(phase().kind).toBe("available");
  }

  /** Starts a download and returns its call plus a way to push channel events. */
  function startDownload() {
    const done = store.getState().download();
    const call = bridge.of("plugin:updater|download").at(-1)!;
    const push = (event: string, data?: unknown) => call.push(call.args.onEvent, { event, data });
    return { done, call, push };
  }

  describe("loadVersion", () => {
    it("reads the version from the shell", async () => {
      const done = store.getState().loadVersion();
      const [call] = bridge.of("plugin:app|version");
      expect(call.args).toEqual({});
      call.ok("1.2.0");
      await done;
      expect(store.getState().version).toBe("1.2.0");
    });

    it("gives none when the version cannot be read", async () => {
      store.setState({ version: "1.2.0" });
      const done = store.getState().loadVersion();
      bridge.of("plugin:app|version")[0].fail("Command plugin:app|version not allowed by ACL");
      await done;
      expect(store.getState().version).toBeNull();
    });
  });

  describe("check", () => {
    it("asks with an empty argument object and goes idle when nothing is offered", async () => {
      const done = store.getState().check();
      expect(phase()).toEqual({ kind: "checking" });
      const [call] = bridge.of("plugin:updater|check");
      expect(call.args).toEqual({});
      call.ok(null);
      await done;
      expect(phase()).toEqual({ kind: "idle" });
    });

    it("offers an update with its notes and its per-language notes", async () => {
      const done = store.getState().check();
      bridge.of("plugin:updater|check")[0].ok(
        metadata("1.2.1", { rawJson: { version: "1.2.1", notes_i18n: { hu: "Javítások", ro: " " } } }),
      );
      await done;
      expect(phase()).toEqual({
        kind: "available",
        version: "1.2.1",
        notes: "Notes for 1.2.1",
        notesByLang: { hu: "Javítások" },
      });
    });

    it("offers an update without notes as none", async () => {
      const done = store.getState().check();
      bridge.of("plugin:updater|check")[0].ok(metadata("1.2.1", { body: null, rawJson: null }));
      await done;
      expect(phase()).toEqual({ kind: "available", version: "1.2.1", notes: null, notesByLang: null });
    });

    it("a failed silent check only warns and goes idle", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const error = { code: "network", message: "hálózati hiba: timeout", detail: "timeout" };
      const done = store.getState().check({ silent: true });
      bridge.of("plugin:updater|check")[0].fail(error);
      await done;
      expect(phase()).toEqual({ kind: "idle" });
      expect(warn).toHaveBeenCalledWith(SILENT_WARNING, error);
    });

    it("a failed manual check shows the translated error", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const done = store.getState().check();
      bridge.of("plugin:updater|check")[0].fail("Command plugin:updater|check not allowed by ACL");
      await done;
      expect(phase()).toEqual({ kind: "failed", message: "Command plugin:updater|check not allowed by ACL" });
      expect(warn).not.toHaveBeenCalled();
    });

    it("a failed check forgets the offered update", async () => {
      await offer();
      const done = store.getState().check({ silent: true });
      vi.spyOn(console, "warn").mockImplementation(() => {});
      bridge.of("plugin:updater|check")[1].fail("offline");
      await done;
      store.setState({ phase: { kind: "available", version: "1.2.1", notes: null, notesByLang: null } });
      await store.getState().download();
      expect(bridge.of("plugin:updater|download")).toHaveLength(0);
    });

    it("only the newest check decides the phase", async () => {
      const older = store.getState().check();
      const newer = store.getState().check({ silent: true });
      const [first, second] = bridge.of("plugin:updater|check");
      second.ok(null);
      await newer;
      first.ok(metadata("1.2.1"));
      await older;
      expect(phase()).toEqual({ kind: "idle" });
      first.fail("late");
      expect(phase()).toEqual({ kind: "idle" });
    });
  });

  describe("download", () => {
    it("does nothing without an offered update", async () => {
      await store.getState().download();
      const done = store.getState().check();
      bridge.of("plugin:updater|check")[0].ok(null);
      await done;
      await store.getState().download();
      expect(bridge.of("plugin:updater|download")).toHaveLength(0);
      expect(phase()).toEqual({ kind: "idle" });
    });

    it("sends the channel and the update's resource id, and ends ready with the offered version", async () => {
      await offer(metadata("1.10.0"));
      const { done, call } = startDownload();
      expect(phase()).toEqual({ kind: "downloading", percent: null });
      expect(call.args.rid).toBe(41);
      expect(String(call.args.onEvent)).toMatch(/^__CHANNEL__:\d+$/);
      call.ok(77);
      await done;
      expect(phase()).toEqual({ kind: "ready", version: "1.10.0" });
    });

    it("shows no percentage while the length is unknown", async () => {
      await offer();
      const { done, call, push } = startDownload();
      push("Started", {});
      push("Progress", { chunkLength: 4096 });
      expect(phase()).toEqual({ kind: "downloading", percent: null });
      push("Started", { contentLength: null });
      push("Progress", { chunkLength: 4096 });
      expect(phase()).toEqual({ kind: "downloading", percent: null });
      call.ok(77);
      await done;
      expect(phase().kind).toBe("ready");
    });

    it("updates the percentage on every progress event, rounded and capped at 100", async () => {
      await offer();
      const { done, call, push } = startDownload();
      const seen: (number | null)[] = [];
      const unsubscribe = store.subscribe((s) => {
        if (s.phase.kind === "downloading") seen.push(s.phase.percent);
      });
      push("Started", { contentLength: 1000 });
      push("Progress", { chunkLength: 4 }); // 0.4 → 0
      push("Progress", { chunkLength: 1 }); // 0.5 → 1 (halves up)
      push("Progress", { chunkLength: 500 }); // 50.5 → 51
      push("Finished");
      push("Unknown", { chunkLength: 999 });
      push("Progress", { chunkLength: 495 }); // 100
      push("Progress", { chunkLength: 300 }); // 130 → 100
      unsubscribe();
      expect(seen).toEqual([0, 1, 51, 100, 100]);
      call.ok(77);
      await done;
    });

    it("a failed download shows the translated error", async () => {
      await offer();
      const { done, call } = startDownload();
      call.fail({ code: "network", message: "hálózati hiba: reset", detail: "reset" });
      await done;
      expect(phase()).toEqual({ kind: "failed", message: expect.stringContaining("reset") });
    });

    it("a check during a download supersedes it", async () => {
      await offer();
      const { done, call, push } = startDownload();
      push("Started", { contentLength: 100 });
      push("Progress", { chunkLength: 10 });
      expect(phase()).toEqual({ kind: "downloading", percent: 10 });

      const check = store.getState().check({ silent: true });
      expect(phase()).toEqual({ kind: "checking" });
      push("Progress", { chunkLength: 50 });
      expect(phase()).toEqual({ kind: "checking" });
      call.ok(77);
      await done;
      expect(phase()).toEqual({ kind: "checking" });

      bridge.of("plugin:updater|check")[1].ok(metadata("1.2.2", { rid: 42 }));
      await check;
      expect(phase()).toMatchObject({ kind: "available", version: "1.2.2" });
      // The superseded package is not installable: the new offer must be downloaded.
      store.setState({ phase: { kind: "ready", version: "1.2.2" } });
      await store.getState().install();
      expect(bridge.of("plugin:updater|install")).toHaveLength(0);
    });

    it("a superseded download's failure changes nothing", async () => {
      await offer();
      const { done, call } = startDownload();
      const check = store.getState().check({ silent: true });
      bridge.of("plugin:updater|check")[1].ok(null);
      await check;
      call.fail("aborted");
      await done;
      expect(phase()).toEqual({ kind: "idle" });
    });
  });

  describe("install", () => {
    async function readyPackage() {
      await offer();
      const { done, call } = startDownload();
      call.ok(77);
      await done;
      expect(phase().kind).toBe("ready");
    }

    it("installs the downloaded package, then restarts", async () => {
      await readyPackage();
      const done = store.getState().install();
      const [install] = bridge.of("plugin:updater|install");
      expect(install.args).toEqual({ updateRid: 41, bytesRid: 77 });
      expect(bridge.of("plugin:process|restart")).toHaveLength(0);
      install.ok(null);
      await vi.waitFor(() => expect(bridge.of("plugin:process|restart")).toHaveLength(1));
      expect(bridge.of("plugin:process|restart")[0].args).toEqual({});
      bridge.of("plugin:process|restart")[0].ok(null);
      await done;
      expect(phase()).toEqual({ kind: "ready", version: "1.2.1" });
    });

    it("a repeated click while installing sends no second installation", async () => {
      await readyPackage();
      const first = store.getState().install();
      const second = store.getState().install();
      await second;
      expect(bridge.of("plugin:updater|install")).toHaveLength(1);
      bridge.of("plugin:updater|install")[0].fail("disk full");
      await first;
      expect(phase()).toEqual({ kind: "failed", message: "disk full" });
    });

    it.each([
      ["installation", (b: FakeBridge) => b.of("plugin:updater|install")[0].fail("Permission denied")],
      [
        "restart",
        async (b: FakeBridge) => {
          b.of("plugin:updater|install")[0].ok(null);
          await vi.waitFor(() => expect(b.of("plugin:process|restart")).toHaveLength(1));
          b.of("plugin:process|restart")[0].fail("Permission denied");
        },
      ],
    ] as const)("a failed %s ends in failed", async (_name, fail) => {
      await readyPackage();
      const done = store.getState().install();
      await fail(bridge);
      await done;
      expect(phase()).toEqual({ kind: "failed", message: "Permission denied" });
    });

    it("does nothing outside ready", async () => {
      await store.getState().install();
      await offer();
      await store.getState().install();
      expect(bridge.of("plugin:updater|install")).toHaveLength(0);
    });

    it.each<[string, (c: BridgeCall) => void, string]>([
      ["from ready, finding the update again", (c) => c.ok(metadata("1.2.1")), "available"],
      ["from failed, finding nothing", (c) => c.ok(null), "idle"],
    ])("a manual check starts over %s", async (_name, answer, expected) => {
      await readyPackage();
      if (expected === "idle") store.setState({ phase: { kind: "failed", message: "x" } });
      const done = store.getState().check();
      answer(bridge.of("plugin:updater|check").at(-1)!);
      await done;
      expect(phase().kind).toBe(expected);
      // Even back in ready, the earlier package is gone: it must be downloaded again.
      store.setState({ phase: { kind: "ready", version: "1.2.1" } });
      await store.getState().install();
      expect(bridge.of("plugin:updater|install")).toHaveLength(0);
    });
  });
});

describe("downloadPercent", () => {
  it.each<[number, number, number | null]>([
    [10, 0, null],
    [10, -5, null],
    [0, 1000, 0],
    [5, 1000, 1],
    [4, 1000, 0],
    [2, 3, 67],
    [1000, 1000, 100],
    [5000, 1000, 100],
  ])("%i of %i bytes → %s", (received, total, expected) => {
    expect(downloadPercent(received, total)).toBe(expected);
  });
});
