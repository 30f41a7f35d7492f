import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { sessionStore, type SessionInfo, type SessionPhase } from "./sessionStore";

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
    sessionStore.setState({ phase: { kind: "connected", session }, pendingPassword: null });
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

const connected = { status: "connected", ...session };
const invalidOtp = { code: "invalidOtp", message: "hibás vagy lejárt egyszer használatos kód", detail: null };
const invalidCredentials = { code: "invalidCredentials", message: "hibás felhasználónév vagy jelszó", detail: null };

const state = () => sessionStore.getState();
const setPhase = (phase: SessionPhase, pendingPassword: string | null = null) =>
  sessionStore.setState({ phase, pendingPassword });

describe("SessionStore sign-in", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    setPhase({ kind: "idle" });
    toastStore.getState().reset();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  describe("connect", () => {
    it("shows connecting at once, clears the toasts and forgets any pending password", async () => {
      const bridge = installFakeBridge();
      setPhase({ kind: "needsOtp", profileId: "p0" }, "old secret");
      toastStore.getState().push("from before");
      const done = state().connect("p1");
      expect(state().phase).toEqual({ kind: "connecting", profileId: "p1" });
      expect(state().pendingPassword).toBeNull();
      expect(toastStore.getState().toasts).toEqual([]);
      expect(bridge.of("connect").map((c) => c.args)).toEqual([{ profileId: "p1" }]);
      bridge.of("connect")[0].ok({ status: "needsCredentials" });
      await done;
    });

    it.each<[string, (call: { ok(v: unknown): void; fail(e: unknown): void }) => void, SessionPhase]>([
      ["needs credentials", (c) => c.ok({ status: "needsCredentials" }), { kind: "needsCredentials", profileId: "p1" }],
      ["connected", (c) => c.ok(connected), { kind: "connected", session }],
      [
        "a command error",
        (c) => c.fail({ code: "network", message: "a szerver nem érhető el: timeout", detail: "timeout" }),
        { kind: "error", message: "The server could not be reached: timeout" },
      ],
      ["a shell failure", (c) => c.fail("Command connect not found"), { kind: "error", message: "Command connect not found" }],
    ])("answered with %s", async (_name, answer, phase) => {
      const bridge = installFakeBridge();
      const done = state().connect("p1");
      answer(bridge.of("connect")[0]);
      await expect(done).resolves.toBeUndefined();
      expect(state().phase).toEqual(phase);
      expect(state().pendingPassword).toBeNull();
    });

    it("the session drops the status of the reply", async () => {
      const bridge = installFakeBridge();
      const done = state().connect("p1");
      bridge.of("connect")[0].ok(connected);
      await done;
      const phase = state().phase;
      expect(phase.kind === "connected" && "status" in phase.session).toBe(false);
    });

    it.each([
      ["the first reply arrives first", [0, 1]],
      ["the second reply arrives first", [1, 0]],
    ])("of two overlapping connects only the second applies (%s)", async (_name, order) => {
      const bridge = installFakeBridge();
      const first = state().connect("p1");
      const second = state().connect("p2");
      const calls = bridge.of("connect");
      const answers = [
        () => calls[0].ok(connected),
        () => calls[1].ok({ status: "needsCredentials" }),
      ];
      for (const i of order) answers[i]();
      await Promise.all([first, second]);
      expect(state().phase).toEqual({ kind: "needsCredentials", profileId: "p2" });
    });
  });

  describe("password step", () => {
    it("needs a one-time code: keeps the password pending, in memory only", async () => {
      const bridge = installFakeBridge();
      setPhase({ kind: "needsCredentials", profileId: "p1" });
      const done = state().submitPassword("s3cret pass");
      expect(state().phase).toEqual({ kind: "needsCredentials", profileId: "p1" });
      expect(bridge.of("authenticate").map((c) => c.args)).toEqual([
        { profileId: "p1", password: "s3cret pass", otp: null },
      ]);
      bridge.of("authenticate")[0].ok({ status: "needsOtp" });
      await done;
      expect(state().phase).toEqual({ kind: "needsOtp", profileId: "p1" });
      expect(state().pendingPassword).toBe("s3cret pass");
      for (const storage of [localStorage, sessionStorage]) {
        for (let i = 0; i < storage.length; i++) {
          expect(storage.getItem(storage.key(i)!)).not.toContain("s3cret pass");
        }
      }
    });

    it("connected straight away", async () => {
      const bridge = installFakeBridge();
      setPhase({ kind: "needsCredentials", profileId: "p1", error: "earlier failure" });
      const done = state().submitPassword("pw");
      bridge.of("authenticate")[0].ok(connected);
      await done;
      expect(state().phase).toEqual({ kind: "connected", session });
      expect(state().pendingPassword).toBeNull();
    });

    it("a refused password stays in the password step with the translated error", async () => {
      const bridge = installFakeBridge();
      setPhase({ kind: "needsCredentials", profileId: "p1" });
      const done = state().submitPassword("wrong");
      bridge.of("authenticate")[0].fail(invalidCredentials);
      await expect(done).resolves.toBeUndefined();
      expect(state().phase).toEqual({
        kind: "needsCredentials",
        profileId: "p1",
        error: "Incorrect username or password.",
      });
      expect(state().pendingPassword).toBeNull();
    });

    it.each<[string, SessionPhase]>([
      ["idle", { kind: "idle" }],
      ["the code step", { kind: "needsOtp", profileId: "p1" }],
      ["connected", { kind: "connected", session }],
    ])("does nothing in %s", async (_name, phase) => {
      const bridge = installFakeBridge();
      setPhase(phase, "kept");
      await state().submitPassword("pw");
      expect(bridge.calls).toEqual([]);
      expect(state().phase).toEqual(phase);
      expect(state().pendingPassword).toBe("kept");
    });
  });

  describe("code step", () => {
    it("sends the pending password with the code as typed", async () => {
      const bridge = installFakeBridge();
      setPhase({ kind: "needsOtp", profileId: "p1" }, "pw");
      const done = state().submitOtp(" 123456 ");
      expect(bridge.of("authenticate").map((c) => c.args)).toEqual([{ profileId: "p1", password: "pw", otp: " 123456 " }]);
      bridge.of("authenticate")[0].ok(connected);
      await done;
      expect(state().phase).toEqual({ kind: "connected", session });
      expect(state().pendingPassword).toBeNull();
    });

    it("a refused code keeps the code step with the translated error and the password pending", async () => {
      const bridge = installFakeBridge();
      setPhase({ kind: "needsOtp", profileId: "p1" }, "pw");
      const done = state().submitOtp("000000");
      bridge.of("authenticate")[0].fail(invalidOtp);
      await expect(done).resolves.toBeUndefined();
      expect(state().phase).toEqual({
        kind: "needsOtp",
        profileId: "p1",
        error: "The one-time code is wrong or has expired. Enter the current code from your authenticator app.",
      });
      expect(state().pendingPassword).toBe("pw");
    });

    it("asked for a code again: the code step without an error", async () => {
      const bridge = installFakeBridge();
      setPhase({ kind: "needsOtp", profileId: "p1", error: "old" }, "pw");
      const done = state().submitOtp("111111");
      bridge.of("authenticate")[0].ok({ status: "needsOtp" });
      await done;
      expect(state().phase).toEqual({ kind: "needsOtp", profileId: "p1" });
      expect(state().pendingPassword).toBe("pw");
    });

    it.each<[string, SessionPhase, string | null]>([
      ["without a pending password", { kind: "needsOtp", profileId: "p1" }, null],
      ["in the password step", { kind: "needsCredentials", profileId: "p1" }, "pw"],
    ])("does nothing %s", async (_name, phase, pending) => {
      const bridge = installFakeBridge();
      setPhase(phase, pending);
      await state().submitOtp("123456");
      expect(bridge.calls).toEqual([]);
      expect(state().phase).toEqual(phase);
    });

    it("reset while the code is checked: the late reply changes nothing", async () => {
      const bridge = installFakeBridge();
      setPhase({ kind: "needsOtp", profileId: "p1" }, "pw");
      const done = state().submitOtp("123456");
      state().reset();
      expect(state().phase).toEqual({ kind: "idle" });
      expect(state().pendingPassword).toBeNull();
      bridge.of("authenticate")[0].ok(connected);
      await done;
      expect(state().phase).toEqual({ kind: "idle" });
      expect(state().pendingPassword).toBeNull();
    });
  });

  it("reset while the password is checked: the late reply changes nothing", async () => {
    const bridge = installFakeBridge();
    setPhase({ kind: "needsCredentials", profileId: "p1" });
    const done = state().submitPassword("pw");
    state().reset();
    bridge.of("authenticate")[0].ok({ status: "needsOtp" });
    await done;
    expect(state().phase).toEqual({ kind: "idle" });
    expect(state().pendingPassword).toBeNull();
  });

  it("a failed disconnect shows the error screen; reset returns to idle", async () => {
    const bridge = installFakeBridge();
    setPhase({ kind: "connected", session });
    const done = state().disconnect();
    expect(state().phase).toEqual({ kind: "connected", session });
    bridge.of("disconnect")[0].fail({ code: "internalError", message: "boom", detail: "boom" });
    await done;
    expect(state().phase.kind).toBe("error");
    state().reset();
    expect(state().phase).toEqual({ kind: "idle" });
  });
});
