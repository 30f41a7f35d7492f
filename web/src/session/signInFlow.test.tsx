import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { i18n } from "../i18n/instance";
import { installFakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { sessionStore } from "./sessionStore";

const profile = {
  id: "11111111-1111-4111-8111-111111111111",
  name: "Head office",
  baseUrl: "https://files.example.com/",
  username: "admin@example.com",
  lastConnectedAt: null,
  diskCapacityBytes: null,
  statsRangeDays: 30,
};

const connected = {
  status: "connected",
  profileId: profile.id,
  profileName: profile.name,
  baseUrl: profile.baseUrl,
  username: profile.username,
  canonicalEmail: "admin@example.com",
  serverVersion: "11.0.5",
  edition: "pro",
  features: ["seafile-pro"],
};

describe("connecting from the list", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    sessionStore.setState({ phase: { kind: "idle" }, pendingPassword: null });
  });
  afterEach(() => {
    act(() => {
      sessionStore.setState({ phase: { kind: "idle" }, pendingPassword: null });
      toastStore.getState().reset();
    });
    delete window.__PALVORIA_IPC__;
  });

  it("password, then one-time code, then the connected window; back to the list", async () => {
    const user = userEvent.setup();
    const bridge = installFakeBridge({ list_profiles: (c) => c.ok([profile]) });
    render(<AppRoot />);

    await user.click(await screen.findByRole("button", { name: "Connect" }));
    expect(screen.getByRole("status")).toHaveTextContent("Connecting…");
    await act(async () => bridge.of("connect")[0].ok({ status: "needsCredentials" }));

    await user.type(screen.getByLabelText("Password"), "s3cret");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await act(async () => bridge.of("authenticate")[0].ok({ status: "needsOtp" }));

    await user.type(screen.getByLabelText("One-time code"), "123456");
    await user.click(screen.getByRole("button", { name: "Verify" }));
    expect(bridge.of("authenticate")[1].args).toEqual({ profileId: profile.id, password: "s3cret", otp: "123456" });
    await act(async () => bridge.of("authenticate")[1].ok(connected));

    expect(screen.getByRole("heading", { name: "Head office" })).toBeInTheDocument();
    expect(screen.getByText(/Signed in as admin@example\.com/)).toBeInTheDocument();
    expect(sessionStore.getState().pendingPassword).toBeNull();

    await user.click(screen.getByRole("button", { name: "Back to connections" }));
    await act(async () => bridge.of("disconnect")[0].ok(null));
    expect(await screen.findByRole("heading", { name: "Connections" })).toBeInTheDocument();
    expect(await screen.findByRole("button", { name: "Connect" })).toBeEnabled();
  });
});
