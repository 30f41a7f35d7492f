import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DashboardViewProps } from "../dashboard/DashboardView";
import type { GroupsViewProps } from "../groups/GroupsView";
import { groupsStore } from "../groups/groupsStore";
import { i18n } from "../i18n/instance";
import { librariesStore } from "../libraries/librariesStore";
import { nasStore } from "../nas/nasStore";
import { sessionStore, type SessionInfo } from "../session/sessionStore";
import { linksStore } from "../shares/linksStore";
import { shareMapStore } from "../shares/shareMapStore";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { usersStore } from "../users/usersStore";
import { MainShell } from "./MainShell";
import { mainTabs } from "./mainTabs";

// The real views are not built yet; these stand-ins expose what the frame hands them.
vi.mock("../dashboard/DashboardView", () => ({
  DashboardView: ({ diskCapacityBytes, statsRangeDays }: DashboardViewProps) => (
    <p data-testid="dashboard">{`${diskCapacityBytes ?? "none"}/${statsRangeDays}`}</p>
  ),
}));
vi.mock("../groups/GroupsView", () => ({
  GroupsView: ({ onOpenGroup }: GroupsViewProps) => (
    <button type="button" onClick={() => onOpenGroup({ id: 7, name: "Finance", owner: "o@example.com", ownerName: "", createdAt: null })}>
      open Finance
    </button>
  ),
}));

const session: SessionInfo = {
  profileId: "p1",
  profileName: "Head office",
  baseUrl: "https://files.example.com",
  username: "admin@example.com",
  canonicalEmail: "admin@example.com",
  serverVersion: "11.0.5",
  edition: "pro",
  features: [],
};

const profile = (id: string, diskCapacityBytes: number | null, statsRangeDays: number) => ({
  id,
  name: id,
  baseUrl: "https://x.example",
  username: "a@example.com",
  lastConnectedAt: null,
  diskCapacityBytes,
  statsRangeDays,
});

function fillStores() {
  usersStore.setState({ users: [{ email: "u@example.com" } as never], totalCount: 1, page: 3, query: "u" });
  groupsStore.setState({
    groups: [{ id: 1, name: "g", owner: "o@example.com", ownerName: "", createdAt: null }],
    page: 2,
    hasNextPage: true,
  });
  librariesStore.setState({ scope: "trash", trash: [{} as never], page: 4 });
  linksStore.setState({ kind: "upload", links: [{} as never], count: 1 });
  shareMapStore.setState({ map: { rows: [], librariesScanned: 0, truncated: false, failures: [] }, view: "links", query: "x", mapMode: "grid" });
  nasStore.setState({
    status: { connection: null, hasPassword: false, connected: true },
    phase: { kind: "connected" },
    error: "kept",
  });
}

function isInitial() {
  const u = usersStore.getState();
  const g = groupsStore.getState();
  const l = librariesStore.getState();
  const k = linksStore.getState();
  const m = shareMapStore.getState();
  return (
    u.users.length === 0 && u.totalCount === 0 && u.page === 1 && u.query === "" &&
    g.groups.length === 0 && g.page === 1 && !g.hasNextPage &&
    l.scope === "active" && l.trash.length === 0 && l.page === 1 &&
    k.kind === "share" && k.links.length === 0 && k.count === 0 &&
    m.map === null && m.view === "map" && m.query === "" && m.mapMode === "table"
  );
}

const originalResets = Object.fromEntries(
  Object.entries({ usersStore, groupsStore, librariesStore, linksStore, shareMapStore }).map(([name, store]) => [
    name,
    [store as { setState(p: never): void }, store.getState().reset] as const,
  ]),
);

describe("MainShell", () => {
  let bridge: FakeBridge;
  let order: string[];

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    order = [];
    bridge = installFakeBridge({ list_profiles: (c) => c.ok([profile("p1", 5e12, 90)]) });
    const post = window.__PALVORIA_IPC__!.postMessage!;
    window.__PALVORIA_IPC__!.postMessage = (text: string) => {
      order.push(JSON.parse(text).cmd);
      post(text);
    };
    for (const [name, [store, reset]] of Object.entries(originalResets)) {
      store.setState({ reset: () => (order.push(name), reset()) } as never);
    }
    sessionStore.setState({ phase: { kind: "connected", session } });
    fillStores();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("the connection line is shown whole in every language: it wraps instead of being cut off", async () => {
    const long = { ...session, username: "a.very.long.administrator.name@example.com", baseUrl: "https://seafile.files.example-institution.org/" };
    for (const lng of ["hu", "en", "ro"]) {
      await act(() => i18n.changeLanguage(lng));
      const { unmount } = render(<MainShell session={long} />);
      const line = document.querySelector<HTMLElement>("[data-part=connection-line]")!;
      expect(line.textContent).toBe(`${i18n.t("session.connectedAs", { username: long.username })} · ${long.baseUrl}`);
      const classes = line.className.split(/\s+/);
      for (const cutting of ["truncate", "text-ellipsis", "overflow-hidden", "whitespace-nowrap", "line-clamp-1"])
        expect(classes, lng).not.toContain(cutting);
      expect(classes, lng).toContain("break-words");
      unmount();
    }
  });

  it("opens on the server tab with the tabs in order and only the active view mounted", async () => {
    render(<MainShell session={session} />);
    const nav = screen.getByRole("navigation", { name: "Sections" });
    expect(within(nav).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Server details",
      "Users",
      "Groups",
      "Libraries",
      "Shares",
      "System library",
      "NAS",
    ]);
    expect(mainTabs.map((t) => t.key)).toEqual(["server", "users", "groups", "libraries", "shares", "systemLibrary", "nas"]);
    expect(screen.getByTestId("dashboard")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Users" }));
    expect(screen.queryByTestId("dashboard")).toBeNull();
    expect(screen.getByRole("heading", { name: "Users" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Users" })).toHaveAttribute("aria-current", "page");
  });

  it("hands the dashboard none/30 at once and the profile's settings when they arrive", async () => {
    bridge = installFakeBridge();
    render(<MainShell session={session} />);
    expect(screen.getByTestId("dashboard")).toHaveTextContent("none/30");
    await act(async () => bridge.of("list_profiles")[0].ok([profile("other", 1, 7), profile("p1", 5e12, 90)]));
    expect(screen.getByTestId("dashboard")).toHaveTextContent("5000000000000/90");
  });

  it.each([
    ["a missing profile", (b: FakeBridge) => b.of("list_profiles")[0].ok([profile("other", 1, 7)])],
    ["a failed call", (b: FakeBridge) => b.of("list_profiles")[0].fail({ code: "databaseError", message: "m", detail: "d" })],
    ["a profile without capacity", (b: FakeBridge) => b.of("list_profiles")[0].ok([profile("p1", null, 30)])],
  ])("%s gives no capacity and 30 days, silently", async (_label, answer) => {
    bridge = installFakeBridge();
    render(<MainShell session={session} />);
    await act(async () => answer(bridge));
    expect(screen.getByTestId("dashboard")).toHaveTextContent("none/30");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Back to connections empties the five lists before disconnecting and keeps the NAS store", async () => {
    const user = userEvent.setup();
    const nasBefore = nasStore.getState();
    render(<MainShell session={session} />);
    await act(async () => {});
    order.length = 0;

    await user.click(screen.getByRole("button", { name: "Back to connections" }));
    expect(order).toEqual(["usersStore", "groupsStore", "librariesStore", "linksStore", "shareMapStore", "disconnect"]);
    // The disconnect has not answered yet.
    expect(isInitial()).toBe(true);
    expect(nasStore.getState()).toBe(nasBefore);
    expect(screen.getByRole("button", { name: "Back to connections" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Sign out" })).toBeDisabled();

    await act(async () => bridge.of("disconnect")[0].ok(null));
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
    expect(nasStore.getState()).toBe(nasBefore);
  });

  it("a failed disconnect shows the error phase and frees the buttons", async () => {
    const user = userEvent.setup();
    render(<MainShell session={session} />);
    await user.click(screen.getByRole("button", { name: "Back to connections" }));
    await act(async () => bridge.of("disconnect")[0].fail("Command disconnect not found"));
    expect(sessionStore.getState().phase).toEqual({ kind: "error", message: "Command disconnect not found" });
    expect(screen.getByRole("button", { name: "Back to connections" })).toBeEnabled();
    expect(isInitial()).toBe(true);
  });

  it("Sign out asks first; Cancel and Escape only close the question", async () => {
    const user = userEvent.setup();
    render(<MainShell session={session} />);
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    let panel = screen.getByRole("group", { name: "Sign out of Head office?" });
    expect(panel).toHaveTextContent("The saved sign-in for this server is removed");
    expect(within(panel).getByRole("button", { name: "Cancel" })).toHaveFocus();
    await user.click(within(panel).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("group", { name: /Sign out of/ })).toBeNull();

    await user.click(screen.getByRole("button", { name: "Sign out" }));
    panel = screen.getByRole("group", { name: "Sign out of Head office?" });
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("group", { name: /Sign out of/ })).toBeNull();
    expect(bridge.of("sign_out")).toHaveLength(0);
    expect(order).not.toContain("usersStore");
  });

  it("confirming closes the question, empties the lists and signs out", async () => {
    const user = userEvent.setup();
    render(<MainShell session={session} />);
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    const panel = screen.getByRole("group", { name: "Sign out of Head office?" });
    await user.click(within(panel).getByRole("button", { name: "Sign out" }));
    expect(screen.queryByRole("group", { name: /Sign out of/ })).toBeNull();
    expect(order.slice(-6)).toEqual(["usersStore", "groupsStore", "librariesStore", "linksStore", "shareMapStore", "sign_out"]);
    expect(screen.getByRole("button", { name: "Sign out" })).toBeDisabled();
    await act(async () => bridge.of("sign_out")[0].ok(null));
    expect(sessionStore.getState().phase).toEqual({ kind: "idle" });
  });

  it("keeps the opened group across tab switches until its back action", async () => {
    const user = userEvent.setup();
    render(<MainShell session={session} />);
    await user.click(screen.getByRole("button", { name: "Groups" }));
    await user.click(screen.getByRole("button", { name: "open Finance" }));
    expect(screen.getByRole("heading", { name: "Finance" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Users" }));
    await user.click(within(screen.getByRole("navigation")).getByRole("button", { name: "Groups" }));
    expect(screen.getByRole("heading", { name: "Finance" })).toBeInTheDocument();
    await user.click(within(screen.getByRole("main")).getByRole("button", { name: "Back to groups" }));
    expect(screen.getByRole("button", { name: "open Finance" })).toBeInTheDocument();
  });

  it("loads the settings again when the profile changes", async () => {
    const { rerender } = render(<MainShell session={session} />);
    await act(async () => {});
    rerender(<MainShell session={{ ...session, profileId: "p2" }} />);
    await act(async () => {});
    expect(bridge.of("list_profiles")).toHaveLength(2);
  });
});
