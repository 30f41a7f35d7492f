import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, invoke, installBridge, pageLoad, saveFileDialog, downloadUpdate } from "./ipc";
import { installFakeBridge } from "./test/bridge";

afterEach(() => {
  delete window.__PALVORIA_IPC__;
});

describe("invoke", () => {
  it("sends the call as JSON text with a fresh key and resolves with the value", async () => {
    const bridge = installFakeBridge();
    const first = invoke<number>("list_users", { page: 1, perPage: 25 });
    const second = invoke("list_groups");
    const [a, b] = bridge.calls;
    expect(a).toMatchObject({ cmd: "list_users", args: { page: 1, perPage: 25 } });
    expect(b).toMatchObject({ cmd: "list_groups", args: {} });
    expect(a.key).not.toBe(b.key);
    b.ok(["g"]);
    a.ok(7);
    await expect(first).resolves.toBe(7);
    await expect(second).resolves.toEqual(["g"]);
  });

  it.each([
    ["a command error record", { code: "network", message: "a szerver nem érhető el: x", detail: "x" }],
    ["a plain shell text", "Command List_profiles not found"],
    ["null", null],
  ])("rejects with %s exactly as received", async (_label, error) => {
    const bridge = installFakeBridge();
    const call = invoke("whatever");
    bridge.calls[0].fail(error);
    await expect(call).rejects.toEqual(error);
  });

  it("treats a missing value as null and ignores answers for unknown keys", async () => {
    const bridge = installFakeBridge();
    const call = invoke("disconnect");
    window.__PALVORIA_IPC__!.resolve!("call-999999", JSON.stringify({ ok: true, value: "stray" }));
    window.__PALVORIA_IPC__!.resolve!(bridge.calls[0].key, JSON.stringify({ ok: true }));
    await expect(call).resolves.toBeNull();
  });

  it("keys name this page load, and answers or messages of another load are dropped", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const channel = new Channel<number>((m) => seen.push(m));
    const call = invoke<string>("list_share_map", { onProgress: channel });
    const [sent] = bridge.calls;
    expect(pageLoad).toMatch(/^[0-9a-f]{24}$/);
    expect(sent.key).toMatch(new RegExp(`^${pageLoad}:\\d+$`));
    const number = sent.key.slice(pageLoad.length + 1);
    const other = "0123456789abcdef01234567";
    const native = window.__PALVORIA_IPC__!;
    // The same call number of an earlier load, and that load's channel messages.
    native.resolve!(`${other}:${number}`, JSON.stringify({ ok: true, value: "stale" }));
    native.channel!(channel.id, "1", other);
    native.channel!(channel.id, "2");
    native.channel!(channel.id, "3", pageLoad);
    sent.ok("fresh");
    await expect(call).resolves.toBe("fresh");
    expect(seen).toEqual([3]);
  });

  it("rejects on a reply that is not an envelope", async () => {
    const bridge = installFakeBridge();
    const call = invoke("x");
    window.__PALVORIA_IPC__!.resolve!(bridge.calls[0].key, "not json");
    await expect(call).rejects.toMatch(/unreadable reply/);
  });

  it("rejects when the shell has not provided postMessage", async () => {
    delete window.__PALVORIA_IPC__;
    await expect(invoke("x")).rejects.toBeTypeOf("string");
    // The object is created so the native side has somewhere to answer.
    const current = () => window.__PALVORIA_IPC__;
    expect(typeof current()?.resolve).toBe("function");
  });

  it("rejects with the text when posting throws", async () => {
    window.__PALVORIA_IPC__ = {
      postMessage: () => {
        throw new Error("gone");
      },
    };
    await expect(invoke("x")).rejects.toBe("Error: gone");
  });
});

describe("Channel", () => {
  it("is passed as its marker text and receives every message before the reply", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const onEvent = new Channel<{ event: string }>((m) => seen.push(m));
    const call = downloadUpdate(4, onEvent);
    const sent = bridge.calls[0];
    expect(sent.cmd).toBe("plugin:updater|download");
    expect(sent.args).toEqual({ onEvent: `__CHANNEL__:${onEvent.id}`, rid: 4 });
    sent.push(sent.args.onEvent, { event: "Started", data: { contentLength: 10 } });
    sent.push(sent.args.onEvent, { event: "Progress", data: { chunkLength: 5 } });
    sent.ok(11);
    await expect(call).resolves.toBe(11);
    expect(seen).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 5 } },
    ]);
    // After the answer the channel is released; a late push goes nowhere.
    sent.push(sent.args.onEvent, { event: "Progress", data: { chunkLength: 1 } });
    expect(seen).toHaveLength(2);
  });

  it("survives a throwing handler and unreadable messages", () => {
    installBridge();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const seen: unknown[] = [];
    const ch = new Channel<number>((m) => {
      seen.push(m);
      if (m === 1) throw new Error("boom");
    });
    window.__PALVORIA_IPC__!.channel!(ch.id, "1", pageLoad);
    window.__PALVORIA_IPC__!.channel!(ch.id, "{", pageLoad);
    window.__PALVORIA_IPC__!.channel!(ch.id, "2", pageLoad);
    expect(seen).toEqual([1, 2]);
    expect(error).toHaveBeenCalled();
    expect(warn).toHaveBeenCalled();
  });

  it("gives every channel its own id", () => {
    const a = new Channel();
    const b = new Channel();
    expect(a.id).not.toBe(b.id);
    expect(JSON.stringify({ a })).toBe(`{"a":"__CHANNEL__:${a.id}"}`);
  });
});

describe("shell command wrappers", () => {
  it("asks the save dialog with the proposed name", async () => {
    const bridge = installFakeBridge();
    const chosen = saveFileDialog("report.xlsx");
    expect(bridge.calls[0]).toMatchObject({ cmd: "plugin:dialog|save", args: { options: { defaultPath: "report.xlsx" } } });
    bridge.calls[0].ok(null);
    await expect(chosen).resolves.toBeNull();
  });
});

describe("with the shell's own bridge script", () => {
  it("routes calls and channels through the shell's invoke and Channel, leaving its callbacks alone", async () => {
    const shellResolve = vi.fn();
    const channelsById = new Map<number, (m: unknown) => void>();
    let nextId = 7;
    const shellInvoke = vi.fn(async (cmd: string, args: unknown) => {
      // The shell serialises the arguments; a channel must appear as its marker.
      const sent = JSON.parse(JSON.stringify(args)) as { onProgress: string };
      channelsById.get(Number(sent.onProgress.split(":")[1]))?.({ event: "phase" });
      return { cmd };
    });
    window.__PALVORIA_IPC__ = {
      postMessage: vi.fn(),
      resolve: shellResolve,
      invoke: shellInvoke,
      Channel: class {
        id: number;
        constructor(onmessage: (m: unknown) => void) {
          this.id = nextId++;
          channelsById.set(this.id, onmessage);
        }
      },
    };
    const seen: unknown[] = [];
    const channel = new Channel<unknown>((m) => seen.push(m));
    await expect(invoke("list_share_map", { onProgress: channel })).resolves.toEqual({ cmd: "list_share_map" });
    expect(channel.id).toBe(7);
    expect(seen).toEqual([{ event: "phase" }]);
    expect(window.__PALVORIA_IPC__!.resolve).toBe(shellResolve);
  });
});
