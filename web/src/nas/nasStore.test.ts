import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import type { NasConnectionInput } from "./api";
import { PIN, resetNasStore, status } from "./fixtures";
import { nasStore, pendingOtpFlow, untrustedPin } from "./nasStore";

const s = () => nasStore.getState();
const input: NasConnectionInput = {
  tailscaleHost: "nas",
  port: 5001,
  username: "u",
  remotePath: "/backup",
  showRootLabel: false,
  certificatePin: null,
};
const failure = (code: string, detail: string | null = null) => ({ code, message: "hu", detail });

describe("NasStore", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    resetNasStore();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("refresh takes the status and derives the phase; a failure keeps the old status", async () => {
    let done = s().refresh();
    expect(s().loading).toBe(true);
    (await nthCall(bridge, "nas_status")).ok(status({ connected: true }));
    await done;
    expect(s()).toMatchObject({ loading: false, error: null, phase: { kind: "connected" } });
    const before = s().status;
    done = s().refresh();
    (await nthCall(bridge, "nas_status", 2)).fail(failure("keyringError", "locked"));
    await done;
    expect(s().status).toBe(before);
    expect(s().error).toBe(i18n.t("errors.keyringError", { detail: "locked" }));
  });

  it("connect: password sent with no code; a code request stores the flow; a wrong code keeps it", async () => {
    const done = s().connect("pw");
    expect(s().phase).toEqual({ kind: "connecting" });
    const first = await nthCall(bridge, "nas_connect");
    expect(first.args).toEqual({ password: "pw", otp: null });
    first.ok({ status: "needsOtp" });
    await done;
    expect(s().phase).toEqual({ kind: "needsOtp" });
    expect(pendingOtpFlow()).toBe("connect");

    let code = s().submitOtp(" 123 ");
    const second = await nthCall(bridge, "nas_connect", 2);
    expect(second.args).toEqual({ password: "pw", otp: " 123 " });
    second.fail(failure("invalidOtp"));
    await code;
    expect(s().phase).toEqual({ kind: "needsOtp", error: i18n.t("errors.invalidOtp") });
    expect(pendingOtpFlow()).toBe("connect");

    code = s().submitOtp("456");
    const third = await nthCall(bridge, "nas_connect", 3);
    expect(third.args).toEqual({ password: "pw", otp: "456" });
    third.ok({ status: "connected" });
    (await nthCall(bridge, "nas_status")).ok(status({ connected: true }));
    await code;
    expect(s().phase).toEqual({ kind: "connected" });
    expect(pendingOtpFlow()).toBeNull();
  });

  it("a failed connect clears the code context and reports an untrusted certificate's key", async () => {
    const done = s().connect(null);
    (await nthCall(bridge, "nas_connect")).ok({ status: "needsOtp" });
    await done;
    const again = s().connect(null);
    (await nthCall(bridge, "nas_connect", 2)).fail(
      failure("nasCertificateUntrusted", `unable to get local issuer certificate (public key ${PIN})`),
    );
    await again;
    expect(pendingOtpFlow()).toBeNull();
    expect(s().phase).toEqual({
      kind: "error",
      message: i18n.t("errors.nasCertificateUntrusted", { detail: PIN }),
      pin: PIN,
    });
  });

  it.each([
    ["the pin at the end", failure("nasCertificateUntrusted", `x (public key ${PIN})`), PIN],
    ["no pin in the detail", failure("nasCertificateUntrusted", "expired"), undefined],
    ["a pin of the wrong length", failure("nasCertificateUntrusted", "x (public key sha256//AAAA=)"), undefined],
    ["another code", failure("nasUnreachable", `x (public key ${PIN})`), undefined],
    ["plain text", "boom", undefined],
  ])("untrustedPin: %s", (_what, error, expected) => {
    expect(untrustedPin(error)).toBe(expected);
  });

  it("test: needsOtp keeps input and password for the code; a failed code keeps them; success clears", async () => {
    const done = s().test(input, null);
    expect(s().testPhase).toEqual({ kind: "running" });
    const first = await nthCall(bridge, "test_nas_connection");
    expect(first.args).toEqual({ input, password: null, otp: null });
    first.ok({ status: "needsOtp" });
    await done;
    expect(s().testPhase).toEqual({ kind: "needsOtp" });

    let code = s().submitOtp("1");
    (await nthCall(bridge, "test_nas_connection", 2)).fail(failure("invalidOtp"));
    await code;
    expect(s().testPhase).toEqual({ kind: "failed", message: i18n.t("errors.invalidOtp") });
    expect(pendingOtpFlow()).toBe("test");

    code = s().submitOtp("2");
    const third = await nthCall(bridge, "test_nas_connection", 3);
    expect(third.args).toEqual({ input, password: null, otp: "2" });
    third.ok({ status: "connected" });
    await code;
    expect(s().testPhase).toEqual({ kind: "ok" });
    expect(pendingOtpFlow()).toBeNull();
  });

  it("starting the other flow abandons the code step of the first", async () => {
    const testing = s().test(input, "secret");
    (await nthCall(bridge, "test_nas_connection")).ok({ status: "needsOtp" });
    await testing;
    const connecting = s().connect(null);
    expect(pendingOtpFlow()).toBeNull();
    expect(s().testPhase).toEqual({ kind: "idle" });
    (await nthCall(bridge, "nas_connect")).ok({ status: "needsOtp" });
    await connecting;
    expect(pendingOtpFlow()).toBe("connect");
    const testingAgain = s().test(input, null);
    expect(pendingOtpFlow()).toBeNull();
    expect(s().phase).toEqual({ kind: "idle" });
    (await nthCall(bridge, "test_nas_connection", 2)).fail("stop");
    await testingAgain;
  });

  it("remove clears the code context and both phases", async () => {
    const connecting = s().connect("pw");
    (await nthCall(bridge, "nas_connect")).ok({ status: "needsOtp" });
    await connecting;
    nasStore.setState({ testPhase: { kind: "ok" } });
    const removing = s().remove();
    (await nthCall(bridge, "delete_nas_connection")).ok(status({}, null));
    await removing;
    expect(pendingOtpFlow()).toBeNull();
    expect(s()).toMatchObject({ phase: { kind: "idle" }, testPhase: { kind: "idle" }, loading: false });
    expect(s().status?.connection).toBeNull();
  });

  it("a code with no flow waiting sends nothing", async () => {
    await s().submitOtp("123456");
    expect(bridge.calls).toEqual([]);
    expect(s().phase).toEqual({ kind: "idle" });
  });

  it("a slow status reply after Delete changes nothing; a stale save reports false", async () => {
    const refreshing = s().refresh();
    const removing = s().remove();
    (await nthCall(bridge, "delete_nas_connection")).ok(status({}, null));
    await removing;
    (await nthCall(bridge, "nas_status")).ok(status({ connected: true }));
    await refreshing;
    expect(s().status?.connection).toBeNull();
    expect(s().phase).toEqual({ kind: "idle" });

    const saving = s().save(input, null);
    const newer = s().refresh();
    (await nthCall(bridge, "save_nas_connection")).ok(status());
    expect(await saving).toBe(false);
    (await nthCall(bridge, "nas_status", 2)).ok(status());
    await newer;
  });

  it("save resets the test area; setEnabled keeps the phase turning on and sets idle turning off", async () => {
    nasStore.setState({ testPhase: { kind: "failed", message: "x" }, phase: { kind: "error", message: "m" } });
    const saving = s().save(input, "pw");
    const call = await nthCall(bridge, "save_nas_connection");
    expect(call.args).toEqual({ input, password: "pw" });
    call.ok(status());
    expect(await saving).toBe(true);
    expect(s().testPhase).toEqual({ kind: "idle" });

    const on = s().setEnabled(true);
    (await nthCall(bridge, "set_nas_enabled")).ok(status());
    await on;
    expect(s().phase).toEqual({ kind: "error", message: "m" });
    const off = s().setEnabled(false);
    const offCall = await nthCall(bridge, "set_nas_enabled", 2);
    expect(offCall.args).toEqual({ enabled: false });
    offCall.ok(status({}, { enabled: false }));
    await off;
    expect(s().phase).toEqual({ kind: "idle" });
  });

  it("disconnect: idle then a refresh; a failure is an error phase", async () => {
    nasStore.setState({ phase: { kind: "connected" } });
    let done = s().disconnect();
    (await nthCall(bridge, "nas_disconnect")).ok(null);
    (await nthCall(bridge, "nas_status")).ok(status());
    await done;
    expect(s().phase).toEqual({ kind: "idle" });
    done = s().disconnect();
    (await nthCall(bridge, "nas_disconnect", 2)).fail("gone");
    await done;
    expect(s().phase).toEqual({ kind: "error", message: "gone" });
  });

  it("trusting a certificate saves the pin with the stored settings, then connects again", async () => {
    nasStore.setState({ status: status(), phase: { kind: "error", message: "x", pin: PIN } });
    const done = s().trustCertificate(PIN);
    const save = await nthCall(bridge, "save_nas_connection");
    expect(save.args).toEqual({
      input: {
        tailscaleHost: "nas.tail1234.ts.net",
        port: 5001,
        username: "backup",
        remotePath: "/backup",
        showRootLabel: false,
        certificatePin: PIN,
      },
      password: null,
    });
    save.ok(status({}, { certificatePin: PIN }));
    const connect = await nthCall(bridge, "nas_connect");
    expect(connect.args).toEqual({ password: null, otp: null });
    connect.ok({ status: "needsOtp" });
    await done;
    expect(s().phase).toEqual({ kind: "needsOtp" });
  });
});
