import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { sessionStore } from "../session/sessionStore";
import { installFakeBridge, type AutoAnswer, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import type { Profile } from "./api";
import { ProfilesView } from "./ProfilesView";

const NOW = Date.parse("2026-03-10T12:00:00+00:00");

const head: Profile = {
  id: "11111111-1111-4111-8111-111111111111",
  name: "Head office",
  baseUrl: "https://files.example.com/",
  username: "admin@example.com",
  lastConnectedAt: "2026-03-10T10:00:00+00:00",
  diskCapacityBytes: null,
  statsRangeDays: 30,
};
const branch: Profile = {
  id: "22222222-2222-4222-8222-222222222222",
  name: "Branch",
  baseUrl: "https://branch.example.com/",
  username: "root@example.com",
  lastConnectedAt: null,
  diskCapacityBytes: 2_000_000_000,
  statsRangeDays: 7,
};

const keyringError = { code: "keyringError", message: "kulcstartó hiba: locked", detail: "locked" };

function renderView(auto?: Record<string, AutoAnswer>): FakeBridge {
  const bridge = installFakeBridge({ list_profiles: (c) => c.ok([head, branch]), ...auto });
  render(<ProfilesView />);
  return bridge;
}

const card = (name: string) => screen.getByRole("heading", { name }).closest("[data-profile-id]") as HTMLElement;
const toastTexts = () => toastStore.getState().toasts.map((t) => t.message);

describe("ProfilesView", () => {
  beforeEach(async () => {
    vi.spyOn(Date, "now").mockReturnValue(NOW);
    await i18n.changeLanguage("en");
    sessionStore.setState({ phase: { kind: "idle" }, pendingPassword: null });
  });
  afterEach(() => {
    act(() => toastStore.getState().reset());
    delete window.__PALVORIA_IPC__;
  });

  it("lists the profiles with their endpoint and last connection", async () => {
    renderView();
    expect(await screen.findByRole("heading", { name: "Head office" })).toBeInTheDocument();
    const first = within(card("Head office"));
    const endpoint = first.getByText("admin@example.com · https://files.example.com/");
    expect(endpoint).toHaveAttribute("title", "admin@example.com · https://files.example.com/");
    expect(first.getByText("Last: 2 hours ago")).toBeInTheDocument();
    expect(within(card("Branch")).getByText("Last: never connected")).toBeInTheDocument();
    const names = screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent);
    expect(names).toEqual(["Head office", "Branch"]);
  });

  it("an unreadable last-connected time reads as never connected", async () => {
    renderView({ list_profiles: (c) => c.ok([{ ...head, lastConnectedAt: "not a time" }]) });
    expect(await screen.findByText("Last: never connected")).toBeInTheDocument();
  });

  it("shows busy placeholders until the list arrives, then the empty card", async () => {
    const bridge = renderView({ list_profiles: () => {} });
    expect(screen.getByRole("status", { name: "Loading connections…" })).toHaveAttribute("aria-busy", "true");
    await act(async () => bridge.of("list_profiles")[0].ok([]));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("No servers yet. Add one to get started.")).toBeInTheDocument();
  });

  it("a failed first load shows the alert and nothing below it", async () => {
    renderView({ list_profiles: (c) => c.fail({ code: "databaseError", message: "adatbázis hiba: x", detail: "x" }) });
    expect(await screen.findByRole("alert")).toHaveTextContent(i18n.t("errors.databaseError", { detail: "x" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByText("No servers yet. Add one to get started.")).toBeNull();
  });

  describe("deleting", () => {
    it("asks first; cancel only closes the confirmation", async () => {
      const user = userEvent.setup();
      const bridge = renderView();
      await screen.findByRole("heading", { name: "Head office" });
      await user.click(within(card("Head office")).getByRole("button", { name: "Delete" }));
      const panel = screen.getByRole("group", { name: "Head office" });
      expect(panel).toHaveTextContent(
        "Delete this connection? The stored sign-in token will be removed as well.",
      );
      // One confirmation at a time.
      await user.click(within(card("Branch")).getByRole("button", { name: "Delete" }));
      expect(screen.queryByRole("group", { name: "Head office" })).toBeNull();
      await user.click(within(screen.getByRole("group", { name: "Branch" })).getByRole("button", { name: "Cancel" }));
      expect(screen.queryByRole("group")).toBeNull();
      expect(bridge.of("delete_profile")).toEqual([]);
    });

    it("success reloads the list and shows a toast with the label", async () => {
      const user = userEvent.setup();
      const bridge = renderView();
      await screen.findByRole("heading", { name: "Head office" });
      await user.click(within(card("Head office")).getByRole("button", { name: "Delete" }));
      await user.click(screen.getByRole("button", { name: "Yes, delete" }));
      expect(screen.getByRole("button", { name: "Yes, delete" })).toBeDisabled();
      expect(bridge.of("delete_profile").map((c) => c.args)).toEqual([{ id: head.id }]);
      await act(async () => bridge.of("delete_profile")[0].ok(null));
      expect(bridge.of("list_profiles")).toHaveLength(2);
      expect(screen.queryByRole("group")).toBeNull();
      expect(toastTexts()).toEqual(["Head office deleted."]);
    });

    it("failure closes the confirmation and shows the alert line above the list", async () => {
      const user = userEvent.setup();
      const bridge = renderView();
      await screen.findByRole("heading", { name: "Head office" });
      await user.click(within(card("Head office")).getByRole("button", { name: "Delete" }));
      await user.click(screen.getByRole("button", { name: "Yes, delete" }));
      await act(async () => bridge.of("delete_profile")[0].fail(keyringError));
      expect(screen.queryByRole("group")).toBeNull();
      expect(screen.getByRole("alert")).toHaveTextContent("Secure storage error: locked");
      expect(screen.getByRole("heading", { name: "Head office" })).toBeInTheDocument();
      expect(bridge.of("list_profiles")).toHaveLength(1);
      expect(toastTexts()).toEqual([]);
    });

    it("the alert line stays after a successful load and goes when the next deletion starts", async () => {
      const user = userEvent.setup();
      const bridge = renderView();
      await screen.findByRole("heading", { name: "Head office" });
      await user.click(within(card("Head office")).getByRole("button", { name: "Delete" }));
      await user.click(screen.getByRole("button", { name: "Yes, delete" }));
      await act(async () => bridge.of("delete_profile")[0].fail(keyringError));

      // A save reloads the list successfully; the alert stays.
      await user.click(within(card("Branch")).getByRole("button", { name: "Edit" }));
      await user.click(screen.getByRole("button", { name: "Save" }));
      await act(async () => bridge.of("update_profile")[0].ok(branch));
      await waitFor(() => expect(bridge.of("list_profiles")).toHaveLength(2));
      expect(screen.getByRole("alert")).toHaveTextContent("Secure storage error: locked");

      await user.click(within(card("Branch")).getByRole("button", { name: "Delete" }));
      await user.click(screen.getByRole("button", { name: "Yes, delete" }));
      expect(screen.queryByRole("alert")).toBeNull();
    });
  });

  describe("the form", () => {
    it("adding: only the form shows; success closes it, reloads and shows a toast", async () => {
      const user = userEvent.setup();
      const bridge = renderView();
      await screen.findByRole("heading", { name: "Head office" });
      await user.click(screen.getByRole("button", { name: "New connection" }));
      expect(screen.getByRole("heading", { name: "Add connection" })).toBeInTheDocument();
      expect(screen.queryByRole("heading", { name: "Head office" })).toBeNull();
      await user.type(screen.getByLabelText("Label"), "New");
      await user.type(screen.getByLabelText("Server address"), "new.example.com");
      await user.type(screen.getByLabelText("Username"), "me@example.com");
      await user.type(screen.getByLabelText("Disk capacity (GB, optional)"), "1.5");
      await user.click(screen.getByRole("button", { name: "Save" }));
      expect(bridge.of("create_profile").map((c) => c.args)).toEqual([
        { input: { name: "New", baseUrl: "new.example.com", username: "me@example.com", diskCapacityBytes: 1_500_000_000 } },
      ]);
      await act(async () => bridge.of("create_profile")[0].ok({ ...branch, id: "new" }));
      expect(screen.queryByRole("heading", { name: "Add connection" })).toBeNull();
      expect(bridge.of("list_profiles")).toHaveLength(2);
      expect(await screen.findByRole("heading", { name: "Connections" })).toBeInTheDocument();
      expect(toastTexts()).toEqual(["Connection saved."]);
    });

    it("editing sends the id; a failure keeps the form open with the error", async () => {
      const user = userEvent.setup();
      const bridge = renderView();
      await screen.findByRole("heading", { name: "Branch" });
      await user.click(within(card("Branch")).getByRole("button", { name: "Edit" }));
      expect(screen.getByLabelText("Disk capacity (GB, optional)")).toHaveValue(2);
      await user.click(screen.getByRole("button", { name: "Save" }));
      expect(bridge.of("update_profile").map((c) => c.args)).toEqual([
        {
          id: branch.id,
          input: { name: "Branch", baseUrl: "https://branch.example.com/", username: "root@example.com", diskCapacityBytes: 2_000_000_000 },
        },
      ]);
      await act(async () =>
        bridge.of("update_profile")[0].fail({ code: "duplicateProfile", message: "már létezik profil", detail: null }),
      );
      expect(screen.getByRole("heading", { name: "Edit connection" })).toBeInTheDocument();
      expect(screen.getByRole("alert")).toHaveTextContent(i18n.t("errors.duplicateProfile"));
      expect(toastTexts()).toEqual([]);
      await user.click(screen.getByRole("button", { name: "Cancel" }));
      expect(screen.getByRole("heading", { name: "Branch" })).toBeInTheDocument();
      expect(bridge.of("list_profiles")).toHaveLength(1);
    });
  });

  it("Connect starts the session store's connect and is disabled until it settles", async () => {
    const user = userEvent.setup();
    const bridge = renderView();
    await screen.findByRole("heading", { name: "Head office" });
    const button = within(card("Head office")).getByRole("button", { name: "Connect" });
    await user.click(button);
    expect(bridge.of("connect").map((c) => c.args)).toEqual([{ profileId: head.id }]);
    expect(sessionStore.getState().phase).toEqual({ kind: "connecting", profileId: head.id });
    expect(button).toBeDisabled();
    expect(within(card("Branch")).getByRole("button", { name: "Connect" })).toBeEnabled();
    await act(async () => bridge.of("connect")[0].ok({ status: "needsCredentials" }));
    expect(button).toBeEnabled();
    expect(sessionStore.getState().phase).toEqual({ kind: "needsCredentials", profileId: head.id });
  });
});
