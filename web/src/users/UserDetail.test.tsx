import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import type { UserGroup } from "./api";
import { makeUser, nthCall } from "./fixtures";
import type { LibraryAccess } from "../shares/api";
import { countGroupGrants, type UserAccess } from "./userAccess";
import { AccountCard, UserDetail, UserGroupsCard, type UserDetailProps } from "./UserDetail";

const group = (id: number, name: string, role: UserGroup["role"]): UserGroup => ({
  id,
  name,
  owner: "o@x.org",
  ownerName: "",
  createdAt: null,
  role,
});

let nextRepo = 1;
const via = (...groupIds: number[]): LibraryAccess => ({
  repoId: `repo-${nextRepo++}`,
  name: "Lib",
  ownerName: "",
  paths: groupIds.map((groupId) => ({
    kind: "viaGroup" as const,
    groupId,
    groupName: `g${groupId}`,
    permission: "r",
    isGroupOwner: false,
  })),
  strongest: { kind: "exactly", permission: "r" },
});
const failure = (code: string) => ({ code, message: code, detail: null });

function access(overrides: Partial<UserAccess> = {}): UserAccess {
  return {
    libraries: [],
    ownedError: null,
    besharedError: null,
    groupsError: null,
    permissionLookupError: null,
    groupErrors: [],
    ...overrides,
  };
}

let bridge: FakeBridge;
beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge();
  toastStore.getState().reset();
});
afterEach(() => {
  delete window.__PALVORIA_IPC__;
});

function props(overrides: Partial<UserDetailProps> = {}): UserDetailProps {
  return {
    user: makeUser("ann@x.org", { name: "Ann", isStaff: true }),
    busy: false,
    selfAccount: false,
    onBack: vi.fn(),
    onEdit: vi.fn(),
    onReset: vi.fn(),
    onToggleActive: vi.fn(),
    onToggleAdmin: vi.fn(),
    onDelete: vi.fn(),
    onOffboard: vi.fn(),
    ...overrides,
  };
}

const grantCell = (name: string) => within(screen.getByText(name).closest("tr")!).getAllByRole("cell")[2];

describe("countGroupGrants", () => {
  it("counts each library once per distinct group", () => {
    const counts = countGroupGrants([
      via(1, 1),
      via(1, 2),
      via(2),
      { paths: [{ kind: "owned" }, { kind: "directShare", permission: "r" }] },
      { paths: [...via(3).paths, { kind: "directShare", permission: null }] },
    ]);
    expect(Object.fromEntries(counts)).toEqual({ 1: 2, 2: 2, 3: 1 });
  });
});

describe("UserDetail", () => {
  it("shows each group's grant count from the access data", async () => {
    render(<UserDetail {...props()} />);
    (await nthCall(bridge, "list_user_groups")).ok([
      group(1, "Sales", "Member"),
      group(2, "Idle", "Member"),
      group(3, "Broken", "Admin"),
    ]);
    expect(await screen.findByText("Sales")).toBeInTheDocument();
    expect(grantCell("Sales")).toHaveTextContent("—");
    const call = await nthCall(bridge, "list_user_access");
    expect(call.args).toEqual({ email: "ann@x.org" });
    call.ok(
      access({
        libraries: [via(1), via(1, 1), via(1, 3)],
        groupErrors: [{ groupId: 3, groupName: "Broken", error: failure("groupNotFound") }],
      }),
    );
    await vi.waitFor(() => expect(grantCell("Sales")).toHaveTextContent("grants 3 libraries"));
    expect(grantCell("Idle")).toHaveTextContent("grants no libraries");
    expect(grantCell("Broken")).toHaveTextContent("—");
  });

  it.each([
    ["the access data failed", (c: { fail(e: unknown): void; ok(v: unknown): void }) => c.fail("boom")],
    ["the user's groups could not be read", (c: { fail(e: unknown): void; ok(v: unknown): void }) =>
      c.ok(access({ libraries: [via(1)], groupsError: failure("userNotFound") }))],
  ])("shows — for every group when %s", async (_, answer) => {
    render(<UserDetail {...props()} />);
    (await nthCall(bridge, "list_user_groups")).ok([group(1, "Sales", "Member")]);
    answer(await nthCall(bridge, "list_user_access"));
    await screen.findByText("Sales");
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(grantCell("Sales")).toHaveTextContent("—");
  });

  it("the header: all actions but back disabled while busy; the own admin toggle locked", async () => {
    const p = props({ busy: true });
    const { rerender } = render(<UserDetail {...p} />);
    const actions = within(screen.getByRole("group", { name: "Account actions" })).getAllByRole("button");
    expect(actions.map((b) => b.getAttribute("aria-label"))).toEqual([
      "Edit",
      "Reset password",
      "Deactivate",
      "Revoke admin rights",
      "Offboard account",
      "Delete",
    ]);
    for (const b of actions) expect(b).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Back to users" }));
    expect(p.onBack).toHaveBeenCalledOnce();

    rerender(<UserDetail {...p} busy={false} selfAccount />);
    const locked = screen.getByRole("button", {
      name: "You cannot revoke your own admin rights — you would lock yourself out of this app",
    });
    expect(locked).toBeDisabled();
    expect(screen.getByRole("button", { name: "Edit" })).toBeEnabled();
  });

  it("the storage bar reports the rounded share", () => {
    render(<UserDetail {...props({ user: makeUser("a@x.org", { quotaUsage: 956_000_000, quotaTotal: 1_000_000_000 }) })} />);
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "96");
    expect(screen.getByText("96% · 1 GB")).toBeInTheDocument();
  });
});

describe("UserGroupsCard", () => {
  function open() {
    render(<UserGroupsCard email="ann@x.org" grants={new Map()} unknownGroupIds={new Set()} />);
  }

  it("an account in no group says so", async () => {
    open();
    expect(screen.getByText("Loading groups…")).toBeInTheDocument();
    (await nthCall(bridge, "list_user_groups")).ok([]);
    expect(await screen.findByText("This user is not a member of any group.")).toBeInTheDocument();
  });

  it("the owner row has no Remove button", async () => {
    open();
    (await nthCall(bridge, "list_user_groups")).ok([group(1, "Mine", "Owner"), group(2, "Theirs", "Member")]);
    const mine = (await screen.findByText("Mine")).closest("tr")!;
    expect(within(mine).getByText("Owner")).toBeInTheDocument();
    expect(within(mine).getByText("The owner cannot be removed from their own group.")).toBeInTheDocument();
    expect(within(mine).queryByRole("button")).toBeNull();
    expect(within(screen.getByText("Theirs").closest("tr")!).getByRole("button", { name: "Remove" })).toBeEnabled();
  });

  it.each([
    ["Admin", ["remove_user_from_group", "list_user_groups", "add_user_to_group", "set_group_member_admin", "list_user_groups"]],
    ["Member", ["remove_user_from_group", "list_user_groups", "add_user_to_group", "list_user_groups"]],
  ] as const)("removing a %s membership, then Undo, restores it", async (role, order) => {
    let loads = 0;
    const auto = installFakeBridge({
      list_user_groups: (c) => c.ok(loads++ === 0 ? [group(7, "Ops", role)] : []),
      remove_user_from_group: (c) => c.ok(null),
      add_user_to_group: (c) => c.ok(null),
      set_group_member_admin: (c) => c.ok({}),
    });
    const calls = auto.calls;
    open();
    await userEvent.click(await screen.findByRole("button", { name: "Remove" }));
    await vi.waitFor(() => expect(toastStore.getState().toasts).toHaveLength(1));
    const toast = toastStore.getState().toasts[0];
    expect(toast.message).toBe("ann@x.org removed from Ops — access gained through it is gone.");
    await act(() => toastStore.getState().runUndo(toast.id));
    expect(toastStore.getState().toasts[0].message).toBe("ann@x.org is back in Ops.");
    expect(calls.map((c) => c.cmd)).toEqual(["list_user_groups", ...order]);
    expect(calls[1].args).toEqual({ groupId: 7, email: "ann@x.org", isOwner: false });
    expect(calls[3].args).toEqual({ groupId: 7, email: "ann@x.org" });
    if (role === "Admin") expect(calls[4].args).toEqual({ groupId: 7, email: "ann@x.org", isAdmin: true, isOwner: false });
  });

  it("a failed removal shows its alert and enables the row again", async () => {
    open();
    (await nthCall(bridge, "list_user_groups")).ok([group(7, "Ops", "Member")]);
    await userEvent.click(await screen.findByRole("button", { name: "Remove" }));
    expect(screen.getByRole("button", { name: "Remove" })).toBeDisabled();
    (await nthCall(bridge, "remove_user_from_group")).fail({ code: "groupNotFound", message: "x", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent(i18n.t("errors.groupNotFound"));
    expect(screen.getByRole("button", { name: "Remove" })).toBeEnabled();
    expect(toastStore.getState().toasts).toEqual([]);
  });

  it("adds the account to a searched group; members are marked, blank searches are not sent", async () => {
    open();
    (await nthCall(bridge, "list_user_groups")).ok([group(1, "Sales", "Member")]);
    await userEvent.click(await screen.findByRole("button", { name: "Add to group" }));
    const panel = screen.getByRole("group", { name: "Add to group" });
    const search = within(panel).getByRole("button", { name: "Search groups" });
    expect(search).toBeDisabled();
    await userEvent.type(within(panel).getByRole("textbox"), "   {Enter}");
    expect(bridge.of("search_groups")).toHaveLength(0);
    await userEvent.type(within(panel).getByRole("textbox"), "s{Enter}");
    const call = await nthCall(bridge, "search_groups");
    expect(call.args).toEqual({ query: "s" });
    call.ok([
      { id: 1, name: "Sales", owner: "o", ownerName: "", createdAt: null },
      { id: 2, name: "Support", owner: "o", ownerName: "", createdAt: null },
    ]);
    const sales = (await within(panel).findByText("Sales")).closest("li")!;
    expect(within(sales).getByText("Already a member")).toBeInTheDocument();
    await userEvent.click(within(within(panel).getByText("Support").closest("li")!).getByRole("button", { name: "Add to group" }));
    const add = await nthCall(bridge, "add_user_to_group");
    expect(add.args).toEqual({ groupId: 2, email: "ann@x.org" });
    add.ok(null);
    await nthCall(bridge, "list_user_groups", 2);
    expect(screen.queryByRole("group", { name: "Add to group" })).toBeNull();
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["ann@x.org added to Support."]);
  });

  it("a refused addition keeps the panel and its results", async () => {
    open();
    (await nthCall(bridge, "list_user_groups")).ok([]);
    await userEvent.click(await screen.findByRole("button", { name: "Add to group" }));
    await userEvent.type(screen.getByRole("textbox"), "ops{Enter}");
    (await nthCall(bridge, "search_groups")).ok([{ id: 5, name: "Ops", owner: "o", ownerName: "", createdAt: null }]);
    await userEvent.click(await screen.findByRole("button", { name: "Add to group" }));
    (await nthCall(bridge, "add_user_to_group")).fail({ code: "memberAddRejected", message: "x", detail: "full" });
    expect(await screen.findByRole("alert")).toBeInTheDocument();
    expect(screen.getByText("Ops")).toBeInTheDocument();
  });
});

describe("AccountCard", () => {
  it("shows the login identifier only when the address differs, and placeholders for missing times", () => {
    const { rerender } = render(<AccountCard user={makeUser("id1", { contactEmail: "real@x.org" })} />);
    expect(screen.getByText("Login identifier")).toBeInTheDocument();
    expect(screen.getByText("id1")).toBeInTheDocument();
    expect(screen.getByText("—")).toBeInTheDocument();
    expect(screen.getAllByText("Never")).toHaveLength(2);
    rerender(<AccountCard user={makeUser("a@x.org", { createTime: "2024-03-05T10:00:00+00:00" })} />);
    expect(screen.queryByText("Login identifier")).toBeNull();
    expect(screen.getByText("Mar 5, 2024")).toBeInTheDocument();
  });
});
