/**
 * A stand-in for the shell's bridge object: it records every call and lets
 * a test answer each one (or push channel messages) when it chooses.
 */
export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
  key: string;
  ok(value: unknown): void;
  fail(error: unknown): void;
  push(channelArg: unknown, message: unknown): void;
}

export interface FakeBridge {
  calls: BridgeCall[];
  /** Calls of one command, in order. */
  of(cmd: string): BridgeCall[];
}

export type AutoAnswer = (call: BridgeCall) => void;

export function installFakeBridge(auto?: Record<string, AutoAnswer>): FakeBridge {
  const calls: BridgeCall[] = [];
  const bridge: Record<string, unknown> = {};
  const native = () => window.__PALVORIA_IPC__!;
  bridge.postMessage = (text: string) => {
    const { cmd, args, key } = JSON.parse(text) as { cmd: string; args: Record<string, unknown>; key: string };
    const call: BridgeCall = {
      cmd,
      args,
      key,
      ok: (value) => native().resolve!(key, JSON.stringify({ ok: true, value })),
      fail: (error) => native().resolve!(key, JSON.stringify({ ok: false, error })),
      push: (channelArg, message) => {
        const id = Number(String(channelArg).slice("__CHANNEL__:".length));
        native().channel!(id, JSON.stringify(message), key.slice(0, key.indexOf(":")));
      },
    };
    calls.push(call);
    const answer = auto?.[cmd];
    if (answer) queueMicrotask(() => answer(call));
  };
  window.__PALVORIA_IPC__ = bridge;
  return { calls, of: (cmd) => calls.filter((c) => c.cmd === cmd) };
}
