import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { sessionStore, type SessionInfo } from "../session/sessionStore";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { makeUser, nthCall, userPage } from "./fixtures";
import { usersStore } from "./usersStore";
import { UsersView } from "./UsersView";

const session: SessionInfo = {
  profileId: "p1",
  profileName: "Head office",
  baseUrl: "https://files.example.com",
  username: "admin@x.org",
  canonicalEmail: "Admin@X.org",
  serverVersion: "11.0.5",
  edition: "community",
  features: [],
};

const sleep = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

function row(email: string): HTMLElement {
  return screen.getAllByRole("row").find((r) => r.dataset.email === email)!;
}

describe("UsersView", () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge({ list_user_access: (c) => c.fail("Command list_user_access not found") });
    usersStore.getState().reset();
    toastStore.getState().reset();
    sessionStore.setState({ phase: { kind: "connected", session } });
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  async function mount(users = [makeUser("a@x.org", { name: "Ann" })], page = 1, total = users.length) {
    render(<UsersView />);
    (await nthCall(bridge, "list_users")).ok(userPage(users, page, total));
    if (users.length > 0) await waitFor(() => expect(row(users[0].email)).toBeDefined());
  }

  it("shows a page with its header, range and pager", async () => {
    render(<UsersView />);
    expect(screen.getByRole("heading", { name: "Users" })).toBeInTheDocument();
    expect(screen.getByRole("status", { name: "Loading…" })).toHaveAttribute("aria-busy", "true");
    expect(screen.getAllByTestId("user-skeleton")).toHaveLength(6);
    const users = [makeUser("u1@x.org"), makeUser("u2@x.org")];
    (await nthCall(bridge, "list_users")).ok(userPage(users, 2, 60));
    expect(await screen.findByText("60 users in total")).toBeInTheDocument();
    expect(screen.getByTestId("users-range")).toHaveTextContent("26–50 of 60");
    expect(screen.getByText("Page 2 of 3")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Previous" })).toBeEnabled();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect((await nthCall(bridge, "list_users", 2)).args).toEqual({ page: 3, perPage: 25 });
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
  });

  it("an empty list reads 0 of 0 on page 1 of 1", async () => {
    render(<UsersView />);
    (await nthCall(bridge, "list_users")).ok(userPage([], 1, 0));
    expect(await screen.findByText("No users to show.")).toBeInTheDocument();
    expect(screen.getByTestId("users-range")).toHaveTextContent(/^0 of 0$/);
    expect(screen.getByText("Page 1 of 1")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Previous" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
  });

  it("a failed load shows the alert and no list", async () => {
    render(<UsersView />);
    (await nthCall(bridge, "list_users")).fail({ code: "notConnectedToServer", message: "x", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent("No active connection");
    expect(screen.queryByText("No users to show.")).toBeNull();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("a search typed and cleared within the pause sends nothing", async () => {
    await mount();
    const box = screen.getByRole("searchbox", { name: "Search by email or name" });
    await userEvent.type(box, "ann");
    await userEvent.clear(box);
    await sleep(500);
    expect(bridge.of("search_users")).toHaveLength(0);
    expect(bridge.of("list_users")).toHaveLength(1);
  });

  it("searches after the pause, shows the match count and hides the pager; clearing returns to page 1", async () => {
    await mount();
    const box = screen.getByRole("searchbox", { name: "Search by email or name" });
    await userEvent.type(box, " jo ");
    const call = await nthCall(bridge, "search_users");
    expect(call.args).toEqual({ query: "jo" });
    call.ok([]);
    expect(await screen.findByText("No user matches “jo”.")).toBeInTheDocument();
    expect(screen.getByText("0 results")).toBeInTheDocument();
    expect(screen.queryByText(/Page \d of/)).toBeNull();
    await userEvent.clear(box);
    expect((await nthCall(bridge, "list_users", 2)).args).toEqual({ page: 1, perPage: 25 });
  });

  it("two quick page changes show only the later reply", async () => {
    await mount([makeUser("first@x.org")], 1, 80);
    let second!: Promise<void>;
    let third!: Promise<void>;
    act(() => {
      second = usersStore.getState().loadPage(2);
      third = usersStore.getState().loadPage(3);
    });
    const [two, three] = [await nthCall(bridge, "list_users", 2), await nthCall(bridge, "list_users", 3)];
    three.ok(userPage([makeUser("three@x.org")], 3, 80));
    two.ok(userPage([makeUser("two@x.org")], 2, 80));
    await act(async () => {
      await Promise.all([second, third]);
    });
    expect(screen.getAllByRole("row").slice(1).map((r) => r.dataset.email)).toEqual(["three@x.org"]);
    expect(screen.getByText("Page 3 of 4")).toBeInTheDocument();
  });

  it("deleting the last user of page 3 reloads page 3, then page 2", async () => {
    render(<UsersView />);
    (await nthCall(bridge, "list_users")).ok(userPage([], 1, 51));
    act(() => void usersStore.getState().loadPage(3));
    (await nthCall(bridge, "list_users", 2)).ok(userPage([makeUser("last@x.org")], 3, 51));
    await userEvent.click(await within(await waitFor(() => row("last@x.org"))).findByRole("button", { name: "Delete" }));
    const confirm = screen.getByRole("button", { name: "Delete permanently" });
    expect(confirm).toBeDisabled();
    await userEvent.type(screen.getByLabelText("To confirm, type the user's email address:"), "last@x.org");
    await userEvent.click(confirm);
    const del = await nthCall(bridge, "delete_user");
    expect(del.args).toEqual({ email: "last@x.org" });
    del.ok(null);
    const again = await nthCall(bridge, "list_users", 3);
    expect(again.args).toEqual({ page: 3, perPage: 25 });
    again.ok(userPage([], 3, 50));
    const back = await nthCall(bridge, "list_users", 4);
    expect(back.args).toEqual({ page: 2, perPage: 25 });
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["last@x.org deleted."]);
  });

  it("storage: no quota, warning from 90 %, error above 100 % with the bar full", async () => {
    const gb = 1_000_000_000;
    await mount([
      makeUser("none@x.org", { name: "None", quotaUsage: 5 * gb, quotaTotal: null }),
      makeUser("zero@x.org", { name: "Zero", quotaTotal: 0 }),
      makeUser("ok@x.org", { name: "Ok", quotaUsage: 1 * gb, quotaTotal: 10 * gb }),
      makeUser("warn@x.org", { name: "Warn", quotaUsage: 9.5 * gb, quotaTotal: 10 * gb }),
      makeUser("over@x.org", { name: "Over", quotaUsage: 12 * gb, quotaTotal: 10 * gb }),
    ]);
    expect(within(row("none@x.org")).getByText("no individual quota")).toBeInTheDocument();
    expect(within(row("none@x.org")).getByText("5 GB")).toBeInTheDocument();
    expect(within(row("zero@x.org")).getByText("no individual quota")).toBeInTheDocument();
    const bar = (email: string) => within(row(email)).getByTestId("quota-bar");
    expect(bar("ok@x.org")).toHaveAttribute("data-tone", "brand");
    expect(bar("warn@x.org")).toHaveAttribute("data-tone", "warning");
    expect(within(row("warn@x.org")).getByText("95% · 10 GB")).toBeInTheDocument();
    expect(bar("over@x.org")).toHaveAttribute("data-tone", "error");
    expect(bar("over@x.org").style.width).toBe("100%");
    expect(within(row("over@x.org")).getByText("120% · 10 GB")).toBeInTheDocument();
  });

  it("shows the login address when the contact address is blank, and the address when the name is empty", async () => {
    await mount([
      makeUser("login@x.org", { name: "", contactEmail: "   ", isStaff: true, isActive: false }),
      makeUser("id123", { name: "Named", contactEmail: " real@x.org " }),
    ]);
    const first = row("login@x.org");
    expect(within(first).getAllByText("login@x.org")).toHaveLength(2);
    expect(within(first).getByText("Administrator")).toBeInTheDocument();
    expect(within(first).getByText("Inactive")).toBeInTheDocument();
    expect(within(first).getByRole("button", { name: "Activate" })).toBeInTheDocument();
    expect(within(row("id123")).getByText("real@x.org")).toBeInTheDocument();
    expect(within(row("id123")).getByText("Never")).toBeInTheDocument();
  });

  it("deactivate, then Undo, sends isActive false then true and refreshes each time", async () => {
    await mount([makeUser("a@x.org", { name: "Ann" }), makeUser("b@x.org", { name: "Bob" })]);
    await userEvent.click(within(row("a@x.org")).getByRole("button", { name: "Deactivate" }));
    for (const name of ["Edit", "Deactivate", "Reset password", "Delete"]) {
      expect(within(row("a@x.org")).getByRole("button", { name })).toBeDisabled();
    }
    expect(within(row("a@x.org")).getByRole("button", { name: "Details" })).toBeEnabled();
    expect(within(row("b@x.org")).getByRole("button", { name: "Edit" })).toBeEnabled();
    const off = await nthCall(bridge, "update_user");
    expect(off.args).toEqual({ email: "a@x.org", input: { isActive: false } });
    off.ok(makeUser("a@x.org", { isActive: false }));
    (await nthCall(bridge, "list_users", 2)).ok(userPage([makeUser("a@x.org", { name: "Ann", isActive: false })], 1));
    await waitFor(() => expect(toastStore.getState().toasts).toHaveLength(1));
    const toast = toastStore.getState().toasts[0];
    expect(toast.message).toBe("Ann deactivated.");
    const undone = toastStore.getState().runUndo(toast.id);
    const on = await nthCall(bridge, "update_user", 2);
    expect(on.args).toEqual({ email: "a@x.org", input: { isActive: true } });
    on.ok(makeUser("a@x.org"));
    (await nthCall(bridge, "list_users", 3)).ok(userPage([makeUser("a@x.org", { name: "Ann" })], 1));
    await act(() => undone);
    expect(toastStore.getState().toasts[0].message).toBe("Ann activated.");
  });

  it("a failed row action shows its alert and enables the row again", async () => {
    await mount();
    await userEvent.click(within(row("a@x.org")).getByRole("button", { name: "Deactivate" }));
    (await nthCall(bridge, "update_user")).fail({ code: "userNotFound", message: "x", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent(i18n.t("errors.userNotFound"));
    expect(within(row("a@x.org")).getByRole("button", { name: "Edit" })).toBeEnabled();
    expect(bridge.of("list_users")).toHaveLength(1);
    expect(toastStore.getState().toasts).toEqual([]);
  });

  it("the detail: revoke at once with undo, grant only after confirmation and without undo", async () => {
    await mount([makeUser("boss@x.org", { name: "Boss", isStaff: true }), makeUser("c@x.org", { name: "Cy" })]);
    await userEvent.click(within(row("boss@x.org")).getByRole("button", { name: "Details" }));
    (await nthCall(bridge, "list_user_groups")).ok([]);
    await userEvent.click(screen.getByRole("button", { name: "Revoke admin rights" }));
    const revoke = await nthCall(bridge, "update_user");
    expect(revoke.args).toEqual({ email: "boss@x.org", input: { isStaff: false } });
    revoke.ok(makeUser("boss@x.org"));
    (await nthCall(bridge, "list_users", 2)).ok(
      userPage([makeUser("boss@x.org", { name: "Boss" }), makeUser("c@x.org", { name: "Cy" })], 1),
    );
    await waitFor(() => expect(toastStore.getState().toasts).toHaveLength(1));
    expect(toastStore.getState().toasts[0]).toMatchObject({ message: "Boss is no longer an administrator." });
    expect(toastStore.getState().toasts[0].undo?.undoneMessage).toBe("Boss is now an administrator.");

    await userEvent.click(await screen.findByRole("button", { name: "Grant admin rights" }));
    const panel = screen.getByRole("group", { name: "Grant admin rights" });
    expect(panel).toHaveTextContent("Boss will see and be able to delete every user and library");
    expect(bridge.of("update_user")).toHaveLength(1);
    await userEvent.click(within(panel).getByRole("button", { name: "Grant admin rights" }));
    const grant = await nthCall(bridge, "update_user", 2);
    expect(grant.args).toEqual({ email: "boss@x.org", input: { isStaff: true } });
    grant.ok(makeUser("boss@x.org"));
    (await nthCall(bridge, "list_users", 3)).ok(userPage([makeUser("boss@x.org", { name: "Boss", isStaff: true })], 1));
    await waitFor(() => expect(toastStore.getState().toasts).toHaveLength(2));
    expect(toastStore.getState().toasts[1]).toMatchObject({ message: "Boss is now an administrator.", undo: null });
  });

  it("the detail locks the signed-in administrator's own admin toggle and returns to the list when the user is gone", async () => {
    await mount([makeUser(" admin@x.org", { name: "Me", isStaff: true })]);
    await userEvent.click(screen.getByRole("button", { name: "Details" }));
    const locked = screen.getByRole("button", {
      name: "You cannot revoke your own admin rights — you would lock yourself out of this app",
    });
    expect(locked).toBeDisabled();
    expect(screen.getByRole("button", { name: "Edit" })).toBeEnabled();
    expect(screen.getByTestId("access-panel")).toHaveTextContent("Permissions");
    act(() => void usersStore.getState().setQuery("zzz"));
    (await nthCall(bridge, "search_users")).ok([]);
    expect(await screen.findByText("No user matches “zzz”.")).toBeInTheDocument();
  });

  it("editing from the detail returns to the detail after saving", async () => {
    await mount([makeUser("a@x.org", { name: "Ann", quotaTotal: 2_000_000_000 })]);
    await userEvent.click(screen.getByRole("button", { name: "Details" }));
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    expect(screen.getByRole("heading", { name: "Edit user" })).toBeInTheDocument();
    expect(screen.getByLabelText("Quota (MB, leave empty for no individual quota)")).toHaveValue("2000");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    (await nthCall(bridge, "update_user")).ok(makeUser("a@x.org"));
    expect(await screen.findByRole("button", { name: "Back to users" })).toBeInTheDocument();
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["Changes saved."]);
  });

  it("the wizards open from the list and the detail and close back to where they came from", async () => {
    await mount();
    await userEvent.click(screen.getByRole("button", { name: "Onboard account" }));
    expect(screen.getByRole("heading", { name: "Onboard an account" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Back" }));
    (await nthCall(bridge, "list_users", 3)).ok(userPage([makeUser("a@x.org", { name: "Ann" })], 1));
    expect(screen.getByRole("heading", { name: "Users" })).toBeInTheDocument();
    await userEvent.click(await screen.findByRole("button", { name: "Details" }));
    await userEvent.click(screen.getByRole("button", { name: "Offboard account" }));
    expect(screen.getByRole("heading", { name: "Offboard Ann" })).toBeInTheDocument();
    const planCall = await nthCall(bridge, "plan_offboarding");
    expect(planCall.args).toMatchObject({ email: "a@x.org", targetLabel: "Ann" });
    planCall.fail({ code: "userNotFound", message: "m", detail: null });
    await userEvent.click(await screen.findByRole("button", { name: "Back" }));
    await nthCall(bridge, "list_users", 4);
    expect(screen.getByRole("button", { name: "Back to users" })).toBeInTheDocument();
  });
});
