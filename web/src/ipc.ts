/**
 * The page side of the native bridge.
 *
 * The shell injects `window.__PALVORIA_IPC__` with `postMessage(text)`. A call
 * is sent as JSON text `{cmd, args, key}`; the native side answers through
 * `resolve(key, text)` with `{"ok":true,"value":…}` or `{"ok":false,"error":…}`
 * and pushes channel messages through `channel(id, text, load)`, always before
 * the call's own answer. Everything crosses as text: handing objects across the
 * bridge is an order of magnitude slower.
 *
 * Each page load names itself with a random text: call keys are
 * `<load>:<n>` and channel messages carry the load of their call, so answers
 * meant for a page that was here before a reload are dropped.
 */

export interface PalvoriaBridge {
  postMessage?: (text: string) => void;
  resolve?: (key: string, text: string) => void;
  channel?: (id: number, text: string, load?: string) => void;
  /** The shell's own call function and channel class (absent in unit tests). */
  invoke?: (cmd: string, args: unknown) => Promise<unknown>;
  Channel?: new (onmessage: (message: unknown) => void) => { id: number };
  [other: string]: unknown;
}

type ShellBridge = PalvoriaBridge & Required<Pick<PalvoriaBridge, "invoke" | "Channel">>;

/**
 * The shell's script keeps its own table of pending calls and channels; when
 * it is there, calls and channels go through it so the two never compete for
 * the answers. Without it (unit tests), this module answers calls itself.
 */
function shellBridge(target: Window = window): ShellBridge | null {
  const bridge = target.__PALVORIA_IPC__;
  if (bridge && typeof bridge.invoke === "function" && typeof bridge.Channel === "function") {
    return bridge as ShellBridge;
  }
  return null;
}

declare global {
  interface Window {
    __PALVORIA_IPC__?: PalvoriaBridge;
  }
}

const CHANNEL_PREFIX = "__CHANNEL__:";

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
  channels: Channel<unknown>[];
}

function randomLoadName(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** This page load's name, the first part of every call key. */
export const pageLoad = randomLoadName();

// Call keys are strings: the native side echoes them back as JSON text.
const pending = new Map<string, Pending>();
const channels = new Map<number, Channel<unknown>>();
let nextKey = 1;
let nextChannelId = 1;

/** A per-call stream of messages from a native command (progress, download events). */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: ((message: T) => void) | null = null;

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    const shell = shellBridge();
    if (shell) {
      this.id = new shell.Channel((message) => this.onmessage?.(message as T)).id;
    } else {
      this.id = nextChannelId++;
      channels.set(this.id, this as Channel<unknown>);
    }
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

function settle(key: string, text: string) {
  const call = pending.get(key);
  if (!call) return;
  pending.delete(key);
  // Channel messages all precede the answer, so the call's channels are done.
  for (const ch of call.channels) channels.delete(ch.id);
  let reply: unknown;
  try {
    reply = JSON.parse(text);
  } catch {
    call.reject(`unreadable reply: ${String(text).slice(0, 200)}`);
    return;
  }
  if (typeof reply === "object" && reply !== null && "ok" in reply) {
    const r = reply as { ok: unknown; value?: unknown; error?: unknown };
    if (r.ok === true) call.resolve(r.value === undefined ? null : r.value);
    else call.reject(r.error);
    return;
  }
  call.reject(`unreadable reply: ${String(text).slice(0, 200)}`);
}

function deliver(id: number, text: string, load?: string) {
  if (load !== pageLoad) return;
  const ch = channels.get(id);
  if (!ch) return;
  let message: unknown;
  try {
    message = JSON.parse(text);
  } catch {
    console.warn("[ipc] unreadable channel message on", id);
    return;
  }
  try {
    ch.onmessage?.(message);
  } catch (err) {
    console.error("[ipc] channel handler failed:", err);
  }
}

/** Finds the bridge object (creating it when the shell has not) and installs our callbacks on it. */
export function installBridge(target: Window = window): PalvoriaBridge {
  const shell = shellBridge(target);
  if (shell) return shell;
  let bridge = target.__PALVORIA_IPC__;
  if (!bridge) {
    bridge = {};
    target.__PALVORIA_IPC__ = bridge;
  }
  if (bridge.resolve !== settle) bridge.resolve = settle;
  if (bridge.channel !== deliver) bridge.channel = deliver;
  return bridge;
}

function channelsIn(value: unknown, found: Channel<unknown>[], depth = 0): Channel<unknown>[] {
  if (depth > 8 || typeof value !== "object" || value === null) return found;
  if (value instanceof Channel) {
    found.push(value);
    return found;
  }
  for (const v of Object.values(value)) channelsIn(v, found, depth + 1);
  return found;
}

/**
 * Calls a command. Resolves with its result; rejects with the error exactly
 * as the native side sent it (a command error record, or the shell's plain text).
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = shellBridge();
  if (shell) return shell.invoke(cmd, args) as Promise<T>;
  const bridge = installBridge();
  return new Promise<T>((resolve, reject) => {
    if (typeof bridge.postMessage !== "function") {
      reject("the native bridge is not available");
      return;
    }
    const key = `${pageLoad}:${nextKey++}`;
    let text: string;
    try {
      text = JSON.stringify({ cmd, args, key });
    } catch (err) {
      reject(String(err));
      return;
    }
    pending.set(key, {
      resolve: resolve as (value: unknown) => void,
      reject,
      channels: channelsIn(args, []),
    });
    try {
      bridge.postMessage(text);
    } catch (err) {
      pending.delete(key);
      reject(String(err));
    }
  });
}

// ---- Shell commands the interface uses -------------------------------------

/** The running application's version, such as "1.2.0". */
export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: unknown;
}

/** Null when no newer version is offered. */
export function checkForUpdate(): Promise<UpdateMetadata | null> {
  return invoke<UpdateMetadata | null>("plugin:updater|check", {});
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: string; data?: unknown };

/** Downloads the offered update; resolves with the resource id of the package. */
export function downloadUpdate(rid: number, onEvent: Channel<DownloadEvent>): Promise<number> {
  return invoke<number>("plugin:updater|download", { onEvent, rid });
}

export function installUpdate(updateRid: number, bytesRid: number): Promise<void> {
  return invoke<void>("plugin:updater|install", { updateRid, bytesRid });
}

export function restartApp(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}

/** Native open dialog with several files allowed; null when cancelled. */
export function openFilesDialog(): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options: { multiple: true } });
}

/** Native save dialog proposing `defaultPath`; null when cancelled. */
export function saveFileDialog(defaultPath: string): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options: { defaultPath } });
}
