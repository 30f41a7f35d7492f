import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import { listing, PIN, resetNasStore, status } from "./fixtures";
import { nasStore } from "./nasStore";
import { NasView } from "./NasView";

const failure = (code: string, detail: string | null = null) => ({ code, message: "hu", detail });

describe("NasView", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge({ list_nas_dir: (c) => c.ok(listing("", [])) });
    resetNasStore();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  async function shown(reply: ReturnType<typeof status>) {
    render(<NasView />);
    (await nthCall(bridge, "nas_status")).ok(reply);
  }

  it("refreshes on every show: a spinner first, then the failure alone when the first status fails", async () => {
    const { unmount } = render(<NasView />);
    expect(screen.getByRole("status")).toHaveTextContent("Loading NAS settings…");
    (await nthCall(bridge, "nas_status")).fail(failure("keyringError", "locked"));
    expect(await screen.findByRole("alert")).toHaveTextContent("locked");
    unmount();
    render(<NasView />);
    await nthCall(bridge, "nas_status", 2);
  });

  it.each([
    ["nothing set up: the introduction and the set-up form", status({}, null), ["Remote NAS folder", "Set up the NAS connection"]],
    ["on and not connected: the connect card", status({ hasPassword: true }), ["Turn off"]],
    ["on and connected: the browser", status({ connected: true }), ["Disconnect", "This folder is empty."]],
    ["off: the disabled text", status({}, { enabled: false }), ["The module is off.", "Turn on"]],
    ["no stored password: a password field for connecting", status({ hasPassword: false }), ["The settings were found"]],
  ])("%s", async (_what, reply, texts) => {
    await shown(reply);
    for (const text of texts) expect(await screen.findByText(text, { exact: false })).toBeInTheDocument();
  });

  it("the connection card: host, account line and the inline delete confirmation", async () => {
    const user = userEvent.setup();
    await shown(status({ connected: true }));
    expect(await screen.findByText("backup · port 5001 · /backup")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Delete connection/ }));
    await user.click(screen.getByRole("button", { name: "Delete for good" }));
    expect((await nthCall(bridge, "delete_nas_connection")).args).toEqual({});
  });

  it("editing: an empty password field keeps the stored one (null), and the form closes", async () => {
    const user = userEvent.setup();
    await shown(status({}, { certificatePin: PIN }));
    await user.click(await screen.findByRole("button", { name: /Edit/ }));
    expect(screen.getByText("Edit the NAS connection")).toBeInTheDocument();
    await user.clear(screen.getByLabelText("Shared folder path"));
    await user.type(screen.getByLabelText("Shared folder path"), " /photo ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    const save = await nthCall(bridge, "save_nas_connection");
    expect(save.args).toEqual({
      input: {
        tailscaleHost: "nas.tail1234.ts.net",
        port: 5001,
        username: "backup",
        remotePath: "/photo",
        showRootLabel: false,
        certificatePin: PIN,
      },
      password: null,
    });
    save.ok(status({}, { remotePath: "/photo" }));
    await waitFor(() => expect(screen.queryByText("Edit the NAS connection")).not.toBeInTheDocument());
  });

  it.each([
    ["the host", "Tailscale address", "nas2.tail1234.ts.net"],
    ["the port", "DSM port", "5002"],
    ["the user", "NAS username", "nasviewer"],
  ])("editing %s: the password is required in plain words, and back on the saved target it may stay empty", async (_what, label, value) => {
    const user = userEvent.setup();
    await shown(status());
    await user.click(await screen.findByRole("button", { name: /Edit/ }));
    const password = screen.getByLabelText("NAS password");
    const keepHint = i18n.t("nas.passwordKeepHint");
    expect(password).toHaveAttribute("placeholder", "••••••••");
    expect(password).not.toBeRequired();
    expect(screen.getByText(keepHint)).toBeInTheDocument();

    const field = screen.getByLabelText(label);
    const saved = (field as HTMLInputElement).value;
    await user.clear(field);
    await user.type(field, value);
    expect(password).toBeRequired();
    expect(password).not.toHaveAttribute("placeholder");
    expect(screen.queryByText(keepHint)).not.toBeInTheDocument();
    expect(screen.getByText(i18n.t("nas.passwordHint"))).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(bridge.of("save_nas_connection")).toHaveLength(0);

    await user.clear(field);
    await user.type(field, saved);
    expect(password).toHaveAttribute("placeholder", "••••••••");
    expect(screen.getByText(keepHint)).toBeInTheDocument();
  });

  async function fillSetup(user: ReturnType<typeof userEvent.setup>) {
    await shown(status({}, null));
    await user.type(await screen.findByLabelText("Tailscale address"), " 100.100.1.1 ");
    expect(screen.getByText(/This is a Tailscale IP. The certificate is still checked/)).toBeInTheDocument();
    await user.type(screen.getByLabelText("NAS username"), "backup");
    await user.type(screen.getByLabelText("Shared folder path"), "/backup");
  }

  it("a first save turns the module on, and the password field is emptied", async () => {
    const user = userEvent.setup();
    await fillSetup(user);
    await user.type(screen.getByLabelText("NAS password"), " pw ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    const save = await nthCall(bridge, "save_nas_connection");
    expect(save.args).toMatchObject({
      input: { tailscaleHost: "100.100.1.1", port: 5001, certificatePin: null },
      password: " pw ",
    });
    save.ok(status({}, { enabled: false }));
    expect((await nthCall(bridge, "set_nas_enabled")).args).toEqual({ enabled: true });
  });

  it("a first save whose password cannot be stored leaves the form with the failure, module off", async () => {
    const user = userEvent.setup();
    await fillSetup(user);
    await user.type(screen.getByLabelText("NAS password"), "pw");
    await user.click(screen.getByRole("button", { name: "Save" }));
    (await nthCall(bridge, "save_nas_connection")).fail(failure("keyringError", "no keyring"));
    expect(await screen.findByRole("alert")).toHaveTextContent("no keyring");
    expect(screen.getByLabelText("NAS password")).toHaveValue("");
    expect(bridge.of("set_nas_enabled")).toHaveLength(0);
    expect(screen.getByText("Set up the NAS connection")).toBeInTheDocument();
  });

  it("the form's own rules stop a save without a password, but Test sends an empty port as 0", async () => {
    const user = userEvent.setup();
    await fillSetup(user);
    await user.clear(screen.getByLabelText("DSM port"));
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(bridge.of("save_nas_connection")).toHaveLength(0);
    await user.click(screen.getByRole("button", { name: "Test connection" }));
    const test = await nthCall(bridge, "test_nas_connection");
    expect(test.args).toEqual({
      input: {
        tailscaleHost: "100.100.1.1",
        port: 0,
        username: "backup",
        remotePath: "/backup",
        showRootLabel: false,
        certificatePin: null,
      },
      password: null,
      otp: null,
    });
  });

  it("a test that meets an untrusted certificate offers its key; trusting tests again with the pin, saved later", async () => {
    const user = userEvent.setup();
    await fillSetup(user);
    await user.type(screen.getByLabelText("NAS password"), "pw");
    await user.click(screen.getByRole("button", { name: "Test connection" }));
    (await nthCall(bridge, "test_nas_connection")).fail(
      failure("nasCertificateUntrusted", `self-signed certificate (public key ${PIN})`),
    );
    await user.click(await screen.findByRole("button", { name: "Trust this certificate" }));
    const again = await nthCall(bridge, "test_nas_connection", 2);
    expect(again.args).toMatchObject({ input: { certificatePin: PIN }, password: "pw", otp: null });
    again.ok({ status: "needsOtp" });
    const code = await screen.findByLabelText("Two-step verification code");
    await user.type(code, "123456");
    await user.click(screen.getByRole("button", { name: "Submit code" }));
    const third = await nthCall(bridge, "test_nas_connection", 3);
    expect(third.args).toMatchObject({ input: { certificatePin: PIN }, password: "pw", otp: "123456" });
    third.ok({ status: "connected" });
    expect(await screen.findByText("The connection works and the shared folder is readable.")).toBeInTheDocument();
    expect(screen.queryByLabelText("Two-step verification code")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect((await nthCall(bridge, "save_nas_connection")).args).toMatchObject({ input: { certificatePin: PIN } });
  });

  it("the connect card: an untrusted certificate is trusted from there, then the code step answers", async () => {
    const user = userEvent.setup();
    await shown(status());
    await user.click(await screen.findByRole("button", { name: "Connect" }));
    (await nthCall(bridge, "nas_connect")).fail(failure("nasCertificateUntrusted", `x (public key ${PIN})`));
    expect(await screen.findByText(PIN)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Trust this certificate" }));
    const save = await nthCall(bridge, "save_nas_connection");
    expect(save.args).toMatchObject({ input: { certificatePin: PIN }, password: null });
    save.ok(status({}, { certificatePin: PIN }));
    (await nthCall(bridge, "nas_connect", 2)).ok({ status: "needsOtp" });
    await user.type(await screen.findByLabelText("Two-step verification code"), "42");
    await user.click(screen.getByRole("button", { name: "Submit code" }));
    const code = await nthCall(bridge, "nas_connect", 3);
    expect(code.args).toEqual({ password: null, otp: "42" });
    code.fail(failure("invalidOtp"));
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(i18n.t("errors.invalidOtp"));
    expect(within(alert.parentElement!).getByLabelText("Two-step verification code")).toHaveValue("");
  });

  it.each([
    ["en", "The NAS certificate is not trusted"],
    ["hu", "a NAS tanúsítványa nem megbízható"],
  ])("the trust step (%s) words the failure itself and names the key, never the TLS library's text", async (language, words) => {
    await i18n.changeLanguage(language);
    const user = userEvent.setup();
    await shown(status());
    const raw = "SSL certificate problem: self-signed certificate in certificate chain";
    await user.click(await screen.findByRole("button", { name: i18n.t("nas.connect") }));
    (await nthCall(bridge, "nas_connect")).fail(failure("nasCertificateUntrusted", `${raw} (public key ${PIN})`));
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(`${words}: ${PIN}`);
    expect(alert).not.toHaveTextContent("SSL");
    expect(document.body).not.toHaveTextContent("self-signed certificate in certificate chain");
    expect(screen.getByRole("button", { name: i18n.t("nas.trustCertificate") })).toBeInTheDocument();

    // The form's test step words it the same way.
    await user.click(screen.getByRole("button", { name: i18n.t("nas.edit") }));
    await user.click(screen.getByRole("button", { name: i18n.t("nas.test") }));
    (await nthCall(bridge, "test_nas_connection")).fail(failure("nasCertificateUntrusted", `${raw} (public key ${PIN})`));
    await screen.findByRole("button", { name: i18n.t("nas.trustCertificate") });
    expect(document.body).toHaveTextContent(`${words}: ${PIN}`);
    expect(document.body).not.toHaveTextContent("SSL certificate problem");
  });

  it("an untrusted certificate without a key to trust keeps its detail: there is no trust step", async () => {
    const user = userEvent.setup();
    await shown(status());
    await user.click(await screen.findByRole("button", { name: "Connect" }));
    (await nthCall(bridge, "nas_connect")).fail(failure("nasCertificateUntrusted", "certificate has expired"));
    expect(await screen.findByRole("alert")).toHaveTextContent("The NAS certificate is not trusted: certificate has expired");
    expect(screen.queryByRole("button", { name: "Trust this certificate" })).not.toBeInTheDocument();
  });

  it("the connect button needs a typed password when none is stored, and sends it", async () => {
    const user = userEvent.setup();
    await shown(status({ hasPassword: false }));
    const button = await screen.findByRole("button", { name: "Connect" });
    expect(button).toBeDisabled();
    await user.type(screen.getByLabelText("NAS password"), "secret");
    await user.click(button);
    expect((await nthCall(bridge, "nas_connect")).args).toEqual({ password: "secret", otp: null });
    expect(nasStore.getState().phase).toEqual({ kind: "connecting" });
  });
});
