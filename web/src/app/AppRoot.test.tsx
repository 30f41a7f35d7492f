import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { sessionStore, type SessionPhase } from "../session/sessionStore";
import { installFakeBridge } from "../test/bridge";
import { showToast, toastStore } from "../ui/toast-store";
import { AppRoot } from "./AppRoot";

const session = {
  profileId: "p1",
  profileName: "Head office",
  baseUrl: "https://files.example.com",
  username: "admin@example.com",
  canonicalEmail: "admin@example.com",
  serverVersion: "11.0.5",
  edition: "pro",
  features: [],
};

const setPhase = (phase: SessionPhase | { kind: string }) =>
  act(() => sessionStore.setState({ phase: phase as SessionPhase }));

describe("AppRoot", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    installFakeBridge({ list_profiles: (c) => c.ok([]) });
    sessionStore.setState({ phase: { kind: "idle" } });
  });
  afterEach(() => {
    act(() => toastStore.getState().reset());
    delete window.__PALVORIA_IPC__;
  });

  const frameWidth = () => document.querySelector("main")?.getAttribute("data-frame-width");

  it.each<[string, SessionPhase | { kind: string }, (() => void)]>([
    ["idle", { kind: "idle" }, () => {
      expect(screen.getByRole("heading", { name: "Connections" })).toBeInTheDocument();
      expect(frameWidth()).toBe("3xl");
    }],
    ["an unknown kind", { kind: "somethingNew" }, () => {
      expect(screen.getByRole("heading", { name: "Connections" })).toBeInTheDocument();
      expect(frameWidth()).toBe("3xl");
    }],
    ["connecting", { kind: "connecting", profileId: "p1" }, () => {
      expect(screen.getByRole("status")).toHaveTextContent("Connecting…");
      expect(frameWidth()).toBe("md");
    }],
    ["needsCredentials", { kind: "needsCredentials", profileId: "p1" }, () => {
      expect(screen.getByRole("heading", { name: "Sign in" })).toBeInTheDocument();
      expect(frameWidth()).toBe("md");
    }],
    ["needsOtp", { kind: "needsOtp", profileId: "p1", error: null }, () => {
      expect(screen.getByRole("heading", { name: "Verify" })).toBeInTheDocument();
      expect(frameWidth()).toBe("md");
    }],
    ["error", { kind: "error", message: "The server could not be reached: timeout" }, () => {
      expect(screen.getByRole("heading", { name: "Could not connect" })).toBeInTheDocument();
      expect(screen.getByRole("alert")).toHaveTextContent("The server could not be reached: timeout");
      expect(frameWidth()).toBe("md");
    }],
    ["connected", { kind: "connected", session }, () => {
      expect(screen.getByRole("heading", { name: "Head office" })).toBeInTheDocument();
      expect(screen.getByText(/Signed in as admin@example.com · https:\/\/files.example.com/)).toBeInTheDocument();
      expect(screen.getByRole("button", { name: /Server details/ })).toHaveAttribute("aria-current", "page");
    }],
  ])("%s", (_label, phase, check) => {
    render(<AppRoot />);
    setPhase(phase);
    check();
    // Every screen has the logo and the language switch in its header, and
    // one top-level heading: the product before sign-in, then the profile.
    expect(screen.getByRole("img", { name: "Palvoria Admin" })).toBeInTheDocument();
    expect(screen.getAllByRole("heading", { level: 1 })).toHaveLength(1);
    const top = phase.kind === "connected" ? "Head office" : "Palvoria Admin";
    expect(screen.getByRole("heading", { level: 1, name: top })).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "Language" })).toBeInTheDocument();
  });

  it("Cancel on the error screen returns to the connection list", async () => {
    const user = userEvent.setup();
    render(<AppRoot />);
    setPhase({ kind: "error", message: "boom" });
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
    expect(screen.getByRole("heading", { name: "Connections" })).toBeInTheDocument();
  });

  it("keeps the same frame mounted until the connection opens", () => {
    render(<AppRoot />);
    const header = document.querySelector("header");
    setPhase({ kind: "connecting", profileId: "p1" });
    setPhase({ kind: "needsOtp", profileId: "p1" });
    setPhase({ kind: "error", message: "x" });
    expect(document.querySelector("header")).toBe(header);
    setPhase({ kind: "connected", session });
    expect(document.querySelector("header")).not.toBe(header);
  });

  it.each<SessionPhase>([{ kind: "idle" }, { kind: "connecting", profileId: "p1" }, { kind: "connected", session }])(
    "shows toasts on the $kind screen",
    (phase) => {
      render(<AppRoot />);
      setPhase(phase);
      act(() => void showToast("Changes saved."));
      expect(screen.getByText("Changes saved.").closest('[role="status"]')).not.toBeNull();
    },
  );
});
