import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { sessionStore, type SessionInfo } from "./sessionStore";

const session: SessionInfo = {
  profileId: "p1",
  profileName: "Head office",
  baseUrl: "https://files.example.com",
  username: "admin@example.com",
  canonicalEmail: "admin@example.com",
  serverVersion: "11.0.5",
  edition: "community",
  features: [],
};

describe("SessionStore", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    sessionStore.setState({ phase: { kind: "connected", session } });
    toastStore.getState().reset();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it.each([
    ["disconnect", "disconnect"],
    ["signOut", "sign_out"],
  ] as const)("%s: success clears the toasts and goes idle", async (op, cmd) => {
    const bridge = installFakeBridge();
    toastStore.getState().push("left over");
    const done = sessionStore.getState()[op]();
    expect(bridge.of(cmd)).toHaveLength(1);
    bridge.of(cmd)[0].ok(null);
    await done;
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
    expect(toastStore.getState().toasts).toEqual([]);
  });

  it("failure shows the translated error and keeps the toasts", async () => {
    const bridge = installFakeBridge();
    toastStore.getState().push("kept");
    const done = sessionStore.getState().signOut();
    bridge.of("sign_out")[0].fail({ code: "keyringError", message: "kulcstartó hiba: locked", detail: "locked" });
    await expect(done).resolves.toBeUndefined();
    expect(sessionStore.getState().phase).toEqual({ kind: "error", message: "Secure storage error: locked" });
    expect(toastStore.getState().toasts).toHaveLength(1);
  });

  it("reset ignores the outcome of an operation still running", async () => {
    const bridge = installFakeBridge();
    toastStore.getState().push("cleared by reset");
    const done = sessionStore.getState().disconnect();
    sessionStore.getState().reset();
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
    expect(toastStore.getState().toasts).toEqual([]);
    bridge.of("disconnect")[0].fail("Command disconnect not found");
    await done;
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
  });

  it("a newer operation wins over an older one", async () => {
    const bridge = installFakeBridge();
    const older = sessionStore.getState().disconnect();
    const newer = sessionStore.getState().signOut();
    bridge.of("sign_out")[0].fail("Command sign_out not found");
    await newer;
    bridge.of("disconnect")[0].ok(null);
    await older;
    expect(sessionStore.getState().phase).toEqual({ kind: "error", message: "Command sign_out not found" });
  });
});
