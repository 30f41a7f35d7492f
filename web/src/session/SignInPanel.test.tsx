import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type AutoAnswer } from "../test/bridge";
import { SignInPanel } from "./SignInPanel";
import { sessionStore, type SessionPhase } from "./sessionStore";

const profile = {
  id: "p1",
  name: "Head office",
  baseUrl: "https://files.example.com/",
  username: "admin@example.com",
  lastConnectedAt: null,
  diskCapacityBytes: null,
  statsRangeDays: 30,
};

const invalidOtp = { code: "invalidOtp", message: "hibás vagy lejárt egyszer használatos kód", detail: null };
const invalidCredentials = { code: "invalidCredentials", message: "hibás felhasználónév vagy jelszó", detail: null };

function renderPanel(phase: SessionPhase, pendingPassword: string | null = null, auto?: Record<string, AutoAnswer>) {
  const bridge = installFakeBridge({ list_profiles: (c) => c.ok([profile]), ...auto });
  sessionStore.setState({ phase, pendingPassword });
  render(<SignInPanel />);
  return bridge;
}

describe("SignInPanel", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
  });
  afterEach(() => {
    act(() => sessionStore.setState({ phase: { kind: "idle" }, pendingPassword: null }));
    delete window.__PALVORIA_IPC__;
  });

  it("password step: heading, focused password field and the profile box", async () => {
    renderPanel({ kind: "needsCredentials", profileId: "p1" });
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeInTheDocument();
    const field = screen.getByLabelText("Password");
    expect(field).toHaveAttribute("type", "password");
    expect(field).toBeRequired();
    expect(field).toHaveFocus();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(await screen.findByText("Head office")).toBeInTheDocument();
    expect(screen.getByText("https://files.example.com/")).toHaveAttribute("title", "https://files.example.com/");
    expect(screen.getByText("admin@example.com")).toBeInTheDocument();
  });

  it.each<[string, AutoAnswer]>([
    ["fails", (c) => c.fail("Command list_profiles not found")],
    ["does not know the profile", (c) => c.ok([{ ...profile, id: "other" }])],
  ])("the profile box stays hidden when the list %s", async (_name, answer) => {
    const bridge = renderPanel({ kind: "needsCredentials", profileId: "p1" }, null, { list_profiles: answer });
    await waitFor(() => expect(bridge.of("list_profiles")).toHaveLength(1));
    await act(async () => {});
    expect(screen.queryByTestId("signin-profile")).toBeNull();
    expect(screen.getByLabelText("Password")).toBeInTheDocument();
  });

  it("a password answered with needs a code shows the code step with an empty field and the hint", async () => {
    const user = userEvent.setup();
    const bridge = renderPanel({ kind: "needsCredentials", profileId: "p1" });
    await user.type(screen.getByLabelText("Password"), "s3cret");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(bridge.of("authenticate").map((c) => c.args)).toEqual([{ profileId: "p1", password: "s3cret", otp: null }]);
    await act(async () => bridge.of("authenticate")[0].ok({ status: "needsOtp" }));

    expect(screen.getByRole("heading", { name: "Verify" })).toBeInTheDocument();
    expect(screen.queryByLabelText("Password")).toBeNull();
    const code = screen.getByLabelText("One-time code");
    expect(code).toHaveValue("");
    expect(code).toHaveAttribute("inputmode", "numeric");
    expect(code).toHaveAttribute("autocomplete", "one-time-code");
    expect(code).not.toHaveAttribute("maxlength");
    expect(code).toBeRequired();
    expect(code).toHaveFocus();
    expect(
      screen.getByText("Open your authenticator app and enter the six-digit code shown there."),
    ).toBeInTheDocument();
    expect(sessionStore.getState().pendingPassword).toBe("s3cret");
  });

  it("a refused password empties the field and shows the translated error", async () => {
    const user = userEvent.setup();
    const bridge = renderPanel({ kind: "needsCredentials", profileId: "p1" });
    await user.type(screen.getByLabelText("Password"), "wrong");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await act(async () => bridge.of("authenticate")[0].fail(invalidCredentials));
    expect(screen.getByRole("alert")).toHaveTextContent("Incorrect username or password.");
    expect(screen.getByLabelText("Password")).toHaveValue("");
  });

  it("a refused code keeps the code step, shows the error and empties the field; the code goes untrimmed", async () => {
    const user = userEvent.setup();
    const bridge = renderPanel({ kind: "needsOtp", profileId: "p1" }, "pw");
    await user.type(screen.getByLabelText("One-time code"), " 123456 ");
    await user.click(screen.getByRole("button", { name: "Verify" }));
    expect(bridge.of("authenticate").map((c) => c.args)).toEqual([{ profileId: "p1", password: "pw", otp: " 123456 " }]);
    await act(async () => bridge.of("authenticate")[0].fail(invalidOtp));
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The one-time code is wrong or has expired. Enter the current code from your authenticator app.",
    );
    expect(screen.getByLabelText("One-time code")).toHaveValue("");
    expect(sessionStore.getState().pendingPassword).toBe("pw");
  });

  it("submit is disabled while a step runs; Cancel is not, and returns to idle at once", async () => {
    const user = userEvent.setup();
    const bridge = renderPanel({ kind: "needsCredentials", profileId: "p1" });
    await user.type(screen.getByLabelText("Password"), "pw");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByRole("button", { name: "Sign in" })).toBeDisabled();
    const cancel = screen.getByRole("button", { name: "Cancel" });
    expect(cancel).toBeEnabled();
    await user.click(cancel);
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
    await act(async () => bridge.of("authenticate")[0].ok({ status: "needsOtp" }));
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
    expect(sessionStore.getState().pendingPassword).toBeNull();
  });

  it("Escape cancels like the Cancel button", async () => {
    const user = userEvent.setup();
    renderPanel({ kind: "needsCredentials", profileId: "p1" });
    expect(screen.getByLabelText("Password")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
  });

  it("fetches the profile again when the phase names another one", async () => {
    const bridge = renderPanel({ kind: "needsCredentials", profileId: "p1" });
    expect(await screen.findByText("Head office")).toBeInTheDocument();
    act(() => sessionStore.setState({ phase: { kind: "needsCredentials", profileId: "p2" } }));
    await waitFor(() => expect(bridge.of("list_profiles")).toHaveLength(2));
    await act(async () => {});
    expect(screen.queryByText("Head office")).toBeNull();
  });
});
