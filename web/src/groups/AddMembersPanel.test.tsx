import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type BridgeCall, type FakeBridge } from "../test/bridge";
import { AddMembersPanel } from "./AddMembersPanel";
import type { User } from "../users/api";
import type { GroupMember } from "./types";

const user = (email: string, extra: Partial<User> = {}): User => ({
  email,
  name: "",
  contactEmail: "",
  loginId: "",
  isStaff: false,
  isActive: true,
  quotaUsage: 0,
  quotaTotal: null,
  role: "default",
  createTime: null,
  lastLogin: null,
  lastAccessTime: null,
  ...extra,
});

const member = (email: string): GroupMember => ({
  email,
  name: "",
  contactEmail: null,
  loginId: "",
  isAdmin: false,
  role: "Member",
});

const membersOf = (emails: string[], hasNext = false) => (call: BridgeCall) =>
  call.ok({ groupId: 7, groupName: "Finance", members: emails.map(member), hasNext, totalCount: null });

describe("AddMembersPanel", () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  function renderPanel() {
    const onDone = vi.fn();
    const onCancel = vi.fn();
    render(<AddMembersPanel groupId={7} onDone={onDone} onCancel={onCancel} />);
    return { onDone, onCancel };
  }

  it("pastes addresses, adds them once, and reports each refusal with the server's reason", async () => {
    bridge = installFakeBridge({ list_group_members: membersOf([]), list_users: (c) => c.ok({ users: [], totalCount: 0, page: 1, perPage: 100 }) });
    const { onDone, onCancel } = renderPanel();
    const ui = userEvent.setup();
    await ui.click(screen.getByRole("radio", { name: "Paste addresses" }));
    const add = screen.getByRole("button", { name: "Add members" });
    expect(add).toBeDisabled();
    const area = screen.getByLabelText("One email address per line.");
    await ui.type(area, "   ");
    expect(add).toBeDisabled();
    await ui.clear(area);
    await ui.click(area);
    await ui.paste("a@example.com\r\n\n  \nx@example.com\ny@example.com\na@example.com");
    await ui.click(add);
    expect(bridge.of("add_group_members").map((c) => c.args)).toEqual([
      { groupId: 7, emails: ["a@example.com", "x@example.com", "y@example.com", "a@example.com"] },
    ]);
    expect(add).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    await act(async () =>
      bridge.of("add_group_members")[0].ok({
        success: [member("a@example.com")],
        failed: [
          { email: "x@example.com", errorMsg: "User x@example.com not found." },
          { email: "y@example.com", errorMsg: "Is already group member" },
        ],
      }),
    );
    expect(screen.getByText("1 added")).toBeInTheDocument();
    expect(screen.getByText("2 could not be added")).toBeInTheDocument();
    const lines = screen.getAllByRole("listitem").map((li) => li.textContent);
    expect(lines).toEqual([
      "x@example.com — User x@example.com not found.",
      "y@example.com — Is already group member",
    ]);
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    await ui.click(screen.getByRole("button", { name: "OK" }));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onCancel).not.toHaveBeenCalled();
  });

  it("a failed add shows the error and keeps the text for another try", async () => {
    bridge = installFakeBridge({ list_group_members: membersOf([]), list_users: (c) => c.ok({ users: [], totalCount: 0, page: 1, perPage: 100 }) });
    renderPanel();
    const ui = userEvent.setup();
    await ui.click(screen.getByRole("radio", { name: "Paste addresses" }));
    await ui.type(screen.getByRole("textbox"), "a@example.com");
    await ui.click(screen.getByRole("button", { name: "Add members" }));
    await act(async () => bridge.of("add_group_members")[0].fail({ code: "adminRightsRevoked", message: "x" }));
    expect(screen.getByRole("alert")).not.toBeEmptyDOMElement();
    expect(screen.getByRole("textbox")).toHaveValue("a@example.com");
    expect(screen.getByRole("button", { name: "Add members" })).toBeEnabled();
  });

  it("picks users who are not members yet, keeps picks across searches and mode switches, and adds them", async () => {
    bridge = installFakeBridge({
      list_group_members: membersOf(["ann@example.com"]),
      list_users: (c) =>
        c.ok({
          users: [
            user("ann@example.com", { name: "Ann" }),
            user("Ann@example.com", { name: "Ann Upper" }),
            user("bob@example.com", { name: "Bob", isActive: false }),
          ],
          totalCount: 3,
          page: 1,
          perPage: 100,
        }),
      search_users: (c) => c.ok(c.args.query === "car" ? [user("carl@example.com", { contactEmail: "carl@work.example" })] : []),
    });
    const { onCancel } = renderPanel();
    const ui = userEvent.setup();
    await act(async () => {});
    expect(bridge.of("list_users")[0].args).toEqual({ page: 1, perPage: 100 });
    expect(bridge.of("list_group_members")[0].args).toEqual({ groupId: 7, page: 1, perPage: 100 });

    const list = screen.getByRole("list");
    expect(within(list).queryByRole("checkbox", { name: /^Ann\b(?! Upper)/ })).toBeNull();
    // Each row is one control: nothing interactive inside it.
    expect(list.querySelectorAll('[role="checkbox"] :is(input, button, a, [tabindex])')).toHaveLength(0);
    const upper = within(list).getByRole("checkbox", { name: /Ann Upper/ });
    const bob = within(list).getByRole("checkbox", { name: /Bob/ });
    expect(within(bob).getByText("Inactive")).toBeInTheDocument();
    const addPicked = screen.getByRole("button", { name: "Add 0 members" });
    expect(addPicked).toBeDisabled();

    await ui.click(upper);
    expect(upper).toHaveAttribute("aria-checked", "true");
    await ui.click(bob);
    await ui.click(bob);
    expect(bob).toHaveAttribute("aria-checked", "false");
    expect(screen.getByRole("button", { name: "Add 1 member" })).toBeEnabled();

    await ui.type(screen.getByRole("searchbox", { name: "Name or email address" }), " car");
    // Every keystroke searches for the trimmed text; a blank one lists page 1 again.
    expect(bridge.of("search_users").map((c) => c.args.query)).toEqual(["c", "ca", "car"]);
    expect(bridge.of("list_users").map((c) => c.args)).toEqual([
      { page: 1, perPage: 100 },
      { page: 1, perPage: 100 },
    ]);
    await act(async () => {});
    await ui.click(within(screen.getByRole("list")).getByRole("checkbox", { name: /carl@work\.example/ }));

    await ui.click(screen.getByRole("radio", { name: "Paste addresses" }));
    await ui.click(screen.getByRole("radio", { name: "Pick from list" }));
    await act(async () => {});
    await ui.click(screen.getByRole("button", { name: "Add 2 members" }));
    expect(bridge.of("add_group_members")[0].args).toEqual({
      groupId: 7,
      emails: ["Ann@example.com", "carl@example.com"],
    });
    expect(onCancel).not.toHaveBeenCalled();
  });

  it("tells apart a search that found only members from one that found nobody", async () => {
    bridge = installFakeBridge({
      list_group_members: membersOf(["ann@example.com"]),
      list_users: (c) => c.ok({ users: [], totalCount: 0, page: 1, perPage: 100 }),
      search_users: (c) => c.ok(c.args.query === "ann" ? [user("ann@example.com")] : []),
    });
    renderPanel();
    const ui = userEvent.setup();
    const box = screen.getByRole("searchbox");
    await ui.type(box, "ann");
    await act(async () => {});
    expect(screen.getByText("Everyone matching this is already in the group.")).toBeInTheDocument();
    await ui.type(box, "x");
    await act(async () => {});
    expect(screen.getByText("No user matches “annx”.")).toBeInTheDocument();
  });

  it("loads more users in pages of 100 while there is no search", async () => {
    bridge = installFakeBridge({ list_group_members: membersOf([]) });
    renderPanel();
    const ui = userEvent.setup();
    const pageOf = (from: number, n: number) => Array.from({ length: n }, (_, i) => user(`u${from + i}@example.com`));
    // A short first page keeps the test quick; only the total decides whether more can be loaded.
    await act(async () => bridge.of("list_users")[0].ok({ users: pageOf(0, 2), totalCount: 3, page: 1, perPage: 100 }));
    expect(screen.getAllByRole("checkbox", { checked: false })).toHaveLength(2);
    await ui.click(screen.getByRole("button", { name: "Load more" }));
    expect(bridge.of("list_users")[1].args).toEqual({ page: 2, perPage: 100 });
    expect(screen.getAllByRole("listitem", { name: "Loading…" })).toHaveLength(3);
    await act(async () => bridge.of("list_users")[1].ok({ users: pageOf(2, 1), totalCount: 3, page: 2, perPage: 100 }));
    expect(screen.getAllByRole("checkbox", { checked: false }).map((b) => b.textContent)).toEqual(
      expect.arrayContaining([expect.stringContaining("u0@"), expect.stringContaining("u2@")]),
    );
    expect(screen.getAllByRole("checkbox", { checked: false })).toHaveLength(3);
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("applies only the latest user reply", async () => {
    bridge = installFakeBridge({ list_group_members: membersOf([]) });
    renderPanel();
    const ui = userEvent.setup();
    await ui.type(screen.getByRole("searchbox"), "ab");
    const [a, ab] = bridge.of("search_users");
    await act(async () => ab.ok([user("abby@example.com")]));
    await act(async () => a.ok([user("adam@example.com")]));
    expect(screen.getByRole("checkbox", { name: /abby@example\.com/ })).toBeInTheDocument();
    expect(screen.queryByRole("checkbox", { name: /adam@example\.com/ })).toBeNull();
  });

  it("warns when the member list was cut off, and shows only an alert when it failed", async () => {
    let n = 0;
    bridge = installFakeBridge({
      list_group_members: (c) => {
        n += 1;
        membersOf([`m${n}@example.com`], true)(c);
      },
      list_users: (c) => c.ok({ users: [], totalCount: 0, page: 1, perPage: 100 }),
    });
    const first = render(<AddMembersPanel groupId={7} onDone={() => {}} onCancel={() => {}} />);
    await act(async () => {});
    expect(bridge.of("list_group_members")).toHaveLength(50);
    expect(screen.getByText(/more members than this view can check/)).toBeInTheDocument();
    first.unmount();

    bridge = installFakeBridge({
      list_group_members: (c) => c.fail({ code: "groupNotFound", message: "nincs" }),
      list_users: (c) => c.ok({ users: [user("a@example.com")], totalCount: 1, page: 1, perPage: 100 }),
    });
    render(<AddMembersPanel groupId={7} onDone={() => {}} onCancel={() => {}} />);
    await act(async () => {});
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toMatch(/^The group's members could not be loaded, so this list cannot leave them out\. Use the paste mode instead\. \S/);
    expect(screen.queryByRole("searchbox")).toBeNull();
    expect(screen.queryByRole("button", { name: /a@example\.com/ })).toBeNull();
  });
});
