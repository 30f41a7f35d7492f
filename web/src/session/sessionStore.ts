import { createStore, useStore } from "zustand";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { toastStore } from "../ui/toast-store";
import * as api from "./api";
import type { ConnectedResult, ConnectResult } from "./api";

/** The connect reply without its status. */
export interface SessionInfo {
  profileId: string;
  profileName: string;
  baseUrl: string;
  username: string;
  canonicalEmail: string;
  serverVersion: string;
  edition: string;
  features: string[];
}

export type SessionPhase =
  | { kind: "idle" }
  | { kind: "connecting"; profileId: string }
  | { kind: "needsCredentials"; profileId: string; error?: string | null }
  | { kind: "needsOtp"; profileId: string; error?: string | null }
  | { kind: "connected"; session: SessionInfo }
  | { kind: "error"; message: string };

export interface SessionState {
  phase: SessionPhase;
  /**
   * The password typed in the password step, kept only between that step and
   * the one-time-code step. It lives in this store's memory and nowhere else.
   */
  pendingPassword: string | null;
  /** Back to idle; toasts are cleared and any operation still running is ignored. */
  reset(): void;
  connect(profileId: string): Promise<void>;
  submitPassword(password: string): Promise<void>;
  submitOtp(code: string): Promise<void>;
  disconnect(): Promise<void>;
  signOut(): Promise<void>;
}

export const sessionGeneration = createGeneration();

export function connectedPhase(result: ConnectedResult): SessionPhase {
  const { profileId, profileName, baseUrl, username, canonicalEmail, serverVersion, edition, features } = result;
  return {
    kind: "connected",
    session: { profileId, profileName, baseUrl, username, canonicalEmail, serverVersion, edition, features },
  };
}

function isConnected(result: ConnectResult | null | undefined): result is ConnectedResult {
  return result?.status === "connected";
}

type Outcome<T> = { ok: true; value: T } | { ok: false; error: unknown };

async function settle<T>(promise: Promise<T>): Promise<Outcome<T>> {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error };
  }
}

// Every action takes a new generation number and applies its outcome only
// while that number is still the latest, so a late reply of an older action
// (or one overtaken by reset) changes nothing. No action throws.
export const sessionStore = createStore<SessionState>()((set, get) => {
  async function leave(action: () => Promise<unknown>) {
    const gen = sessionGeneration.next();
    const outcome = await settle(action());
    if (!sessionGeneration.isCurrent(gen)) return;
    if (!outcome.ok) {
      set({ phase: { kind: "error", message: describeError(outcome.error) }, pendingPassword: null });
      return;
    }
    // The toasts belong to the connection that was left.
    toastStore.getState().reset();
    set({ phase: { kind: "idle" }, pendingPassword: null });
  }

  return {
    phase: { kind: "idle" },
    pendingPassword: null,

    reset() {
      sessionGeneration.next();
      toastStore.getState().reset();
      set({ phase: { kind: "idle" }, pendingPassword: null });
    },

    async connect(profileId) {
      const gen = sessionGeneration.next();
      toastStore.getState().reset();
      set({ phase: { kind: "connecting", profileId }, pendingPassword: null });
      const outcome = await settle(api.connectProfile(profileId));
      if (!sessionGeneration.isCurrent(gen)) return;
      if (!outcome.ok) {
        set({ phase: { kind: "error", message: describeError(outcome.error) } });
      } else if (isConnected(outcome.value)) {
        set({ phase: connectedPhase(outcome.value), pendingPassword: null });
      } else {
        set({ phase: { kind: "needsCredentials", profileId } });
      }
    },

    async submitPassword(password) {
      const phase = get().phase;
      if (phase.kind !== "needsCredentials") return;
      const { profileId } = phase;
      const gen = sessionGeneration.next();
      const outcome = await settle(api.authenticateProfile(profileId, password, null));
      if (!sessionGeneration.isCurrent(gen)) return;
      if (!outcome.ok) {
        set({
          phase: { kind: "needsCredentials", profileId, error: describeError(outcome.error) },
          pendingPassword: null,
        });
      } else if (isConnected(outcome.value)) {
        set({ phase: connectedPhase(outcome.value), pendingPassword: null });
      } else {
        set({ phase: { kind: "needsOtp", profileId }, pendingPassword: password });
      }
    },

    async submitOtp(code) {
      const { phase, pendingPassword } = get();
      if (phase.kind !== "needsOtp" || pendingPassword === null) return;
      const { profileId } = phase;
      const gen = sessionGeneration.next();
      const outcome = await settle(api.authenticateProfile(profileId, pendingPassword, code));
      if (!sessionGeneration.isCurrent(gen)) return;
      if (!outcome.ok) {
        // The password stays pending so another code can be tried.
        set({ phase: { kind: "needsOtp", profileId, error: describeError(outcome.error) } });
      } else if (isConnected(outcome.value)) {
        set({ phase: connectedPhase(outcome.value), pendingPassword: null });
      } else {
        set({ phase: { kind: "needsOtp", profileId } });
      }
    },

    disconnect: () => leave(api.disconnectSession),
    signOut: () => leave(api.signOutSession),
  };
});

export function useSessionStore<T>(selector: (s: SessionState) => T): T {
  return useStore(sessionStore, selector);
}
