import { createStore, useStore } from "zustand";
import { describeError, isErrorRecord, type ErrorRecord } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import {
  deleteNasConnection,
  nasConnect,
  nasDisconnect,
  nasStatus,
  saveNasConnection,
  setNasEnabled,
  testNasConnection,
  type NasConnection,
  type NasConnectionInput,
  type NasStatus,
} from "./api";

/**
 * A failure that carries `pin` was an untrusted certificate: the public key
 * the NAS presented, which the administrator may choose to trust.
 */
export type NasPhase =
  | { kind: "idle" }
  | { kind: "connecting" }
  | { kind: "needsOtp"; error?: string }
  | { kind: "connected" }
  | { kind: "error"; message: string; pin?: string };

export type NasTestPhase =
  | { kind: "idle" }
  | { kind: "running" }
  | { kind: "needsOtp" }
  | { kind: "ok" }
  | { kind: "failed"; message: string; pin?: string };

export interface NasData {
  status: NasStatus | null;
  loading: boolean;
  error: string | null;
  phase: NasPhase;
  testPhase: NasTestPhase;
}

export interface NasState extends NasData {
  refresh(): Promise<void>;
  save(input: NasConnectionInput, password: string | null): Promise<boolean>;
  remove(): Promise<void>;
  setEnabled(enabled: boolean): Promise<void>;
  test(input: NasConnectionInput, password: string | null): Promise<void>;
  connect(password: string | null): Promise<void>;
  submitOtp(code: string): Promise<void>;
  disconnect(): Promise<void>;
  /** Stores `pin` with the saved connection, then connects again when a password is stored. */
  trustCertificate(pin: string): Promise<void>;
}

const PIN_AT_END = /\(public key (sha256\/\/[A-Za-z0-9+/]{43}=)\)\s*$/;

/** The public key an untrusted-certificate failure reports, if any. */
export function untrustedPin(error: unknown): string | undefined {
  if (!isErrorRecord(error) || error.code !== "nasCertificateUntrusted") return undefined;
  const match = typeof error.detail === "string" ? PIN_AT_END.exec(error.detail) : null;
  return match ? match[1] : undefined;
}

/** The saved settings as the input record, so a save keeps everything else as it is. */
export function inputOf(connection: NasConnection): NasConnectionInput {
  return {
    tailscaleHost: connection.tailscaleHost,
    port: connection.port,
    username: connection.username,
    remotePath: connection.remotePath,
    showRootLabel: connection.showRootLabel,
    certificatePin: connection.certificatePin,
  };
}

// The flow waiting for a one-time code. Module values, not state: the
// password never reaches a render, and nothing needs to redraw when it changes.
let otpFlow: "connect" | "test" | null = null;
let otpPassword: string | null = null;
let otpInput: NasConnectionInput | null = null;

export function clearOtpContext() {
  otpFlow = null;
  otpPassword = null;
  otpInput = null;
}

/** Whether a flow waits for a code (for tests). */
export function pendingOtpFlow(): "connect" | "test" | null {
  return otpFlow;
}

/** One counter for every action: any newer action makes an older reply stale. */
export const nasGeneration = createGeneration();

const initial = (): NasData => ({
  status: null,
  loading: false,
  error: null,
  phase: { kind: "idle" },
  testPhase: { kind: "idle" },
});

// The NAS is not tied to a server connection, so leaving a connection keeps
// this store's contents: it deliberately has no reset.
export const nasStore = createStore<NasState>()((set, get) => {
  const failed = (error: unknown) => {
    const pin = untrustedPin(error);
    if (!pin) return { message: describeError(error) };
    // The trust step words the failure itself and names the key; the TLS
    // library's own text around it means nothing to an administrator.
    return { message: describeError({ ...(error as ErrorRecord), detail: pin }), pin };
  };

  /** Starting one code flow abandons the other one's code step. */
  const leaveOtherFlow = (flow: "connect" | "test") => {
    if (otpFlow !== null && otpFlow !== flow) {
      clearOtpContext();
      if (flow === "connect" && get().testPhase.kind === "needsOtp") set({ testPhase: { kind: "idle" } });
      if (flow === "test" && get().phase.kind === "needsOtp") set({ phase: { kind: "idle" } });
    }
  };

  async function connectStep(gen: number, password: string | null, otp: string | null) {
    try {
      const reply = await nasConnect(password, otp);
      if (!nasGeneration.isCurrent(gen)) return;
      if (reply.status === "needsOtp") {
        if (otp === null) {
          otpFlow = "connect";
          otpPassword = password;
          otpInput = null;
        }
        set({ phase: { kind: "needsOtp" } });
        return;
      }
      clearOtpContext();
      set({ phase: { kind: "connected" } });
    } catch (error) {
      if (!nasGeneration.isCurrent(gen)) return;
      if (otp === null) {
        clearOtpContext();
        set({ phase: { kind: "error", ...failed(error) } });
      } else {
        set({ phase: { kind: "needsOtp", error: describeError(error) } });
      }
      return;
    }
    await get().refresh();
  }

  async function testStep(gen: number, input: NasConnectionInput, password: string | null, otp: string | null) {
    try {
      const reply = await testNasConnection(input, password, otp);
      if (!nasGeneration.isCurrent(gen)) return;
      if (reply.status === "needsOtp") {
        if (otp === null) {
          otpFlow = "test";
          otpPassword = password;
          otpInput = input;
        }
        set({ testPhase: { kind: "needsOtp" } });
        return;
      }
      clearOtpContext();
      set({ testPhase: { kind: "ok" } });
    } catch (error) {
      if (!nasGeneration.isCurrent(gen)) return;
      if (otp === null) clearOtpContext();
      set({ testPhase: { kind: "failed", ...failed(error) } });
    }
  }

  return {
    ...initial(),

    async refresh() {
      const gen = nasGeneration.next();
      set({ loading: true, error: null });
      try {
        const status = await nasStatus();
        if (!nasGeneration.isCurrent(gen)) return;
        set({ status, loading: false, phase: { kind: status.connected ? "connected" : "idle" } });
      } catch (error) {
        if (!nasGeneration.isCurrent(gen)) return;
        set({ loading: false, error: describeError(error) });
      }
    },

    async save(input, password) {
      const gen = nasGeneration.next();
      set({ loading: true, error: null });
      try {
        const status = await saveNasConnection(input, password);
        if (!nasGeneration.isCurrent(gen)) return false;
        set({ status, loading: false, testPhase: { kind: "idle" } });
        return true;
      } catch (error) {
        if (!nasGeneration.isCurrent(gen)) return false;
        set({ loading: false, error: describeError(error) });
        return false;
      }
    },

    async remove() {
      const gen = nasGeneration.next();
      set({ loading: true, error: null });
      try {
        const status = await deleteNasConnection();
        if (!nasGeneration.isCurrent(gen)) return;
        clearOtpContext();
        set({ status, loading: false, phase: { kind: "idle" }, testPhase: { kind: "idle" } });
      } catch (error) {
        if (!nasGeneration.isCurrent(gen)) return;
        set({ loading: false, error: describeError(error) });
      }
    },

    async setEnabled(enabled) {
      const gen = nasGeneration.next();
      set({ loading: true, error: null });
      try {
        const status = await setNasEnabled(enabled);
        if (!nasGeneration.isCurrent(gen)) return;
        set(enabled ? { status, loading: false } : { status, loading: false, phase: { kind: "idle" } });
      } catch (error) {
        if (!nasGeneration.isCurrent(gen)) return;
        set({ loading: false, error: describeError(error) });
      }
    },

    async test(input, password) {
      const gen = nasGeneration.next();
      leaveOtherFlow("test");
      set({ testPhase: { kind: "running" } });
      await testStep(gen, input, password, null);
    },

    async connect(password) {
      const gen = nasGeneration.next();
      leaveOtherFlow("connect");
      set({ phase: { kind: "connecting" } });
      await connectStep(gen, password, null);
    },

    async submitOtp(code) {
      const flow = otpFlow;
      if (flow === null) return;
      const gen = nasGeneration.next();
      if (flow === "connect") {
        set({ phase: { kind: "connecting" } });
        await connectStep(gen, otpPassword, code);
      } else if (otpInput !== null) {
        set({ testPhase: { kind: "running" } });
        await testStep(gen, otpInput, otpPassword, code);
      }
    },

    async disconnect() {
      const gen = nasGeneration.next();
      try {
        await nasDisconnect();
        if (!nasGeneration.isCurrent(gen)) return;
      } catch (error) {
        if (!nasGeneration.isCurrent(gen)) return;
        set({ phase: { kind: "error", message: describeError(error) } });
        return;
      }
      clearOtpContext();
      set({ phase: { kind: "idle" } });
      await get().refresh();
    },

    async trustCertificate(pin) {
      const connection = get().status?.connection;
      if (!connection) return;
      const saved = await get().save({ ...inputOf(connection), certificatePin: pin }, null);
      if (!saved) return;
      set({ phase: { kind: "idle" } });
      if (get().status?.hasPassword) await get().connect(null);
    },
  };
});

export function useNasStore<T>(selector: (s: NasState) => T): T {
  return useStore(nasStore, selector);
}
