import { createStore, useStore } from "zustand";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { toastStore } from "../ui/toast-store";
import * as api from "./api";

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
  /** Back to idle; toasts are cleared and any operation still running is ignored. */
  reset(): void;
  disconnect(): Promise<void>;
  signOut(): Promise<void>;
}

export const sessionGeneration = createGeneration();

export const sessionStore = createStore<SessionState>()((set) => {
  // Leaving a connection: success clears the toasts (they belong to the
  // connection) and shows the list; failure shows the error screen. Never throws.
  async function leave(action: () => Promise<unknown>) {
    const gen = sessionGeneration.next();
    try {
      await action();
    } catch (error) {
      if (sessionGeneration.isCurrent(gen)) set({ phase: { kind: "error", message: describeError(error) } });
      return;
    }
    if (!sessionGeneration.isCurrent(gen)) return;
    toastStore.getState().reset();
    set({ phase: { kind: "idle" } });
  }

  return {
    phase: { kind: "idle" },
    reset() {
      sessionGeneration.invalidate();
      toastStore.getState().reset();
      set({ phase: { kind: "idle" } });
    },
    disconnect: () => leave(api.disconnect),
    signOut: () => leave(api.signOut),
  };
});

export function useSessionStore<T>(selector: (s: SessionState) => T): T {
  return useStore(sessionStore, selector);
}
