import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { GroupDetail } from "./GroupDetail";
import { groupsStore } from "./groupsStore";
import type { Group, GroupMember } from "./types";

const finance: Group = { id: 7, name: "Finance", owner: "boss@example.com", ownerName: "Boss", createdAt: null };

const member = (email: string, extra: Partial<GroupMember> = {}): GroupMember => ({
  email,
  name: "",
  contactEmail: null,
  loginId: "",
  isAdmin: false,
  role: "Member",
  ...extra,
});

const boss = member("boss@example.com", { name: "Boss", isAdmin: true, role: "Owner" });
const anna = member("anna@example.com", { name: "Anna", isAdmin: true, role: "Admin" });
const ben = member("ben@example.com", { contactEmail: " ben@work.example " });

const membersReply = (members: GroupMember[], extra: object = {}) => ({
  groupId: 7,
  groupName: "Finance",
  members,
  hasNext: false,
  totalCount: members.length,
  ...extra,
});

describe("GroupDetail", () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    toastStore.getState().reset();
    groupsStore.getState().reset();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  async function open(members: GroupMember[] = [boss, anna, ben]) {
    const onBack = vi.fn();
    render(<GroupDetail group={finance} onBack={onBack} />);
    expect(bridge.of("list_group_members")[0].args).toEqual({ groupId: 7, page: 1, perPage: 50 });
    expect(bridge.of("list_group_libraries")[0].args).toEqual({ groupId: 7 });
    await act(async () => bridge.of("list_group_members")[0].ok(membersReply(members)));
    return onBack;
  }

  const lastMembersCall = () => bridge.of("list_group_members").at(-1)!;

  it("lists the members with roles and protects the owner", async () => {
    render(<GroupDetail group={finance} onBack={() => {}} />);
    await act(async () =>
      bridge.of("list_group_members")[0].ok(
        membersReply([boss, anna, ben], { groupName: "Finance team", hasNext: true, totalCount: 53 }),
      ),
    );
    expect(screen.getByRole("heading", { level: 2, name: "Finance team" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "3 of 53 members" })).toBeInTheDocument();
    expect(screen.getByTestId("member-figure")).toHaveTextContent("53 members");

    const bossRow = screen.getByRole("row", { name: /Boss/ });
    expect(within(bossRow).queryAllByRole("button")).toHaveLength(0);
    expect(within(bossRow).getByText("Protected")).toBeInTheDocument();
    const benRow = screen.getByRole("row", { name: /ben@work\.example/ });
    expect(within(benRow).getByRole("button", { name: "Make administrator" })).toBeEnabled();
    expect(within(screen.getByRole("row", { name: /Anna/ })).getByRole("button", { name: "Revoke administrator" })).toBeEnabled();
  });

  it.each([
    ["every member on the first page", 3, false, "3 members", 1],
    ["14 members over more pages", 14, true, "14 members", 3],
    ["more than a hundred members", 140, true, "100+ members", 6],
  ])("without a total from the server, the header counts the members: %s", async (_, size, more, figure, calls) => {
    const everyone = Array.from({ length: size }, (_, i) => member(`m${i}@example.com`));
    bridge = installFakeBridge({
      list_group_members: (call) => {
        const { page, perPage } = call.args as { page: number; perPage: number };
        if (perPage === 50) return; // the members card's own page, answered below
        const start = (page - 1) * perPage;
        call.ok(membersReply(everyone.slice(start, start + perPage), { hasNext: start + perPage < size, totalCount: null }));
      },
    });
    render(<GroupDetail group={finance} onBack={() => {}} />);
    expect(screen.getByTestId("member-figure")).toHaveTextContent("?");
    await act(async () =>
      bridge.of("list_group_members")[0].ok(membersReply(everyone.slice(0, 3), { hasNext: more, totalCount: null })),
    );
    await screen.findByText(figure, { selector: "[data-testid=member-figure]" });
    expect(bridge.of("list_group_members")).toHaveLength(calls);
  });

  it("appends the next page of 50 with Load more", async () => {
    render(<GroupDetail group={finance} onBack={() => {}} />);
    await act(async () =>
      bridge.of("list_group_members")[0].ok(membersReply([boss, anna, ben], { hasNext: true, totalCount: 53 })),
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Load more" }));
    expect(lastMembersCall().args).toEqual({ groupId: 7, page: 2, perPage: 50 });
    await act(async () => lastMembersCall().ok(membersReply([member("zoe@example.com")], { totalCount: 53 })));
    expect(screen.getByRole("heading", { name: "4 of 53 members" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("shows the group's libraries and their count in the header", async () => {
    await open();
    expect(screen.getByTestId("library-figure")).toHaveTextContent("?");
    await act(async () =>
      bridge.of("list_group_libraries")[0].ok([
        { repoId: "r1", name: "Ledger", size: 1500, sharedByName: "Boss", permission: "rw", encrypted: true },
        { repoId: "r2", name: "Archive", size: 0, sharedByName: "Ann", permission: "cloud-edit", encrypted: false },
      ]),
    );
    expect(screen.getByTestId("library-figure")).toHaveTextContent("2 libraries");
    const ledger = screen.getByRole("row", { name: /Ledger/ });
    expect(within(ledger).getAllByRole("cell").map((c) => c.textContent)).toEqual([
      "LedgerEncrypted",
      "1.5 KB",
      "Read and write",
      "Boss",
    ]);
    expect(within(screen.getByRole("row", { name: /Archive/ })).getByText("The server's own permission: cloud-edit")).toBeInTheDocument();
  });

  it("removing an admin and pressing Undo adds them back, then restores the admin flag", async () => {
    await open();
    const user = userEvent.setup();
    await user.click(within(screen.getByRole("row", { name: /Anna/ })).getByRole("button", { name: "Remove from group" }));
    expect(bridge.of("remove_group_member")[0].args).toEqual({ groupId: 7, email: "anna@example.com", isOwner: false });
    await act(async () => bridge.of("remove_group_member")[0].ok(null));
    expect(lastMembersCall().args).toEqual({ groupId: 7, page: 1, perPage: 50 });
    await act(async () => lastMembersCall().ok(membersReply([boss, ben])));
    const toast = toastStore.getState().toasts[0];
    expect(toast.message).toBe("Anna removed from Finance — access gained through it is gone.");

    const undo = toastStore.getState().runUndo(toast.id);
    expect(bridge.of("add_group_members")[0].args).toEqual({ groupId: 7, emails: ["anna@example.com"] });
    expect(bridge.of("set_group_member_admin")).toHaveLength(0);
    await act(async () => bridge.of("add_group_members")[0].ok({ success: [member("anna@example.com")], failed: [] }));
    expect(bridge.of("set_group_member_admin").map((c) => c.args)).toEqual([
      { groupId: 7, email: "anna@example.com", isAdmin: true, isOwner: false },
    ]);
    const reloads = bridge.of("list_group_members").length;
    await act(async () => bridge.of("set_group_member_admin")[0].ok(anna));
    await act(async () => undo);
    expect(bridge.of("list_group_members")).toHaveLength(reloads + 1);
    expect(toastStore.getState().toasts[0]).toMatchObject({ tone: "success", message: "Anna is back in Finance." });
  });

  it("an undo the server refuses shows the server's reason and restores no flag", async () => {
    await open();
    const user = userEvent.setup();
    await user.click(within(screen.getByRole("row", { name: /Anna/ })).getByRole("button", { name: "Remove from group" }));
    await act(async () => bridge.of("remove_group_member")[0].ok(null));
    const toast = toastStore.getState().toasts[0];
    const undo = toastStore.getState().runUndo(toast.id);
    await act(async () =>
      bridge.of("add_group_members")[0].ok({ success: [], failed: [{ email: "anna@example.com", errorMsg: "User is inactive." }] }),
    );
    await act(async () => undo);
    expect(bridge.of("set_group_member_admin")).toHaveLength(0);
    expect(toastStore.getState().toasts[0]).toMatchObject({ tone: "undoError", message: "User is inactive." });
  });

  it("undoing the removal of a plain member does not touch the admin flag", async () => {
    await open();
    const user = userEvent.setup();
    await user.click(within(screen.getByRole("row", { name: /ben@work/ })).getByRole("button", { name: "Remove from group" }));
    await act(async () => bridge.of("remove_group_member")[0].ok(null));
    const toast = toastStore.getState().toasts[0];
    expect(toast.message).toBe("ben@work.example removed from Finance — access gained through it is gone.");
    const undo = toastStore.getState().runUndo(toast.id);
    await act(async () => bridge.of("add_group_members")[0].ok({ success: [ben], failed: [] }));
    await act(async () => undo);
    expect(bridge.of("set_group_member_admin")).toHaveLength(0);
    expect(toastStore.getState().toasts[0].message).toBe("ben@work.example is back in Finance.");
  });

  it("toggles the admin flag with the opposite value, disables the row meanwhile, and toasts without undo", async () => {
    await open();
    const user = userEvent.setup();
    const benRow = () => screen.getByRole("row", { name: /ben@work/ });
    await user.click(within(benRow()).getByRole("button", { name: "Make administrator" }));
    expect(bridge.of("set_group_member_admin")[0].args).toEqual({
      groupId: 7,
      email: "ben@example.com",
      isAdmin: true,
      isOwner: false,
    });
    expect(within(benRow()).getByRole("button", { name: "Make administrator" })).toBeDisabled();
    expect(within(benRow()).getByRole("button", { name: "Remove from group" })).toBeDisabled();
    await act(async () => bridge.of("set_group_member_admin")[0].ok({ ...ben, isAdmin: true, role: "Admin" }));
    expect(toastStore.getState().toasts[0]).toMatchObject({ message: "ben@work.example is now an administrator.", undo: null });
    expect(within(benRow()).getByRole("button", { name: "Make administrator" })).toBeEnabled();

    await user.click(within(screen.getByRole("row", { name: /Anna/ })).getByRole("button", { name: "Revoke administrator" }));
    await act(async () => bridge.of("set_group_member_admin")[1].fail({ code: "adminRightsRevoked", message: "x" }));
    expect(bridge.of("set_group_member_admin")[1].args).toMatchObject({ isAdmin: false, isOwner: false });
    expect(screen.getByRole("alert")).not.toBeEmptyDOMElement();
  });

  it.each([["finance"], ["Finance "], [" Finance"], ["Financ"]])(
    "keeps Delete disabled for the typed name %j",
    async (typed) => {
      await open();
      const user = userEvent.setup();
      await user.click(screen.getByRole("button", { name: "Delete group" }));
      const panel = screen.getByRole("group", { name: "Delete group" });
      await user.type(within(panel).getByRole("textbox"), typed);
      expect(within(panel).getByRole("button", { name: "Delete group" })).toBeDisabled();
    },
  );

  it("deletes after the exact name, then toasts, refreshes the list and goes back", async () => {
    const onBack = await open();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Delete group" }));
    const panel = screen.getByRole("group", { name: "Delete group" });
    expect(bridge.of("count_group_libraries")[0].args).toEqual({ groupId: 7 });
    await act(async () => bridge.of("count_group_libraries")[0].ok(2));
    expect(within(panel).getByText("2 libraries will be deleted with it.")).toBeInTheDocument();
    await user.type(within(panel).getByRole("textbox"), "Finance");
    await user.click(within(panel).getByRole("button", { name: "Delete group" }));
    expect(bridge.of("delete_group")[0].args).toEqual({ groupId: 7 });
    await act(async () => bridge.of("delete_group")[0].ok(null));
    expect(toastStore.getState().toasts[0].message).toBe("Finance deleted.");
    expect(bridge.of("list_groups")).toHaveLength(1);
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it("a failed library count leaves the delete panel without a count line", async () => {
    await open();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Delete group" }));
    await act(async () => bridge.of("count_group_libraries")[0].fail({ code: "network", message: "x", detail: "down" }));
    const panel = screen.getByRole("group", { name: "Delete group" });
    expect(within(panel).queryByText(/libraries will be deleted|has no libraries/)).toBeNull();
  });

  it("opens one panel at a time; a transfer shows the new owner and a rename the new name", async () => {
    await open();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Rename" }));
    expect(screen.getByRole("group", { name: "Rename group" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Transfer ownership" }));
    expect(screen.queryByRole("group", { name: "Rename group" })).toBeNull();
    const transfer = screen.getByRole("group", { name: "Transfer ownership" });
    const send = within(transfer).getByRole("button", { name: "Transfer ownership" });
    expect(send).toBeDisabled();
    const newOwner = within(transfer).getByLabelText("New owner email address");
    expect(newOwner).toHaveAttribute("type", "text");
    expect(newOwner).toHaveAttribute("inputmode", "email");
    await user.type(newOwner, "nína@bücher.de");
    await user.click(send);
    expect(bridge.of("transfer_group_owner")[0].args).toEqual({ groupId: 7, newOwner: "nína@bücher.de" });
    await act(async () =>
      bridge.of("transfer_group_owner")[0].ok({ ...finance, owner: "new@example.com", ownerName: "Nina" }),
    );
    expect(screen.queryByRole("group", { name: "Transfer ownership" })).toBeNull();
    expect(screen.getByText("Nina")).toBeInTheDocument();
    expect(toastStore.getState().toasts.at(-1)!.message).toBe("Nina is the new owner.");
    expect(bridge.of("list_groups")).toHaveLength(1);

    await user.click(screen.getByRole("button", { name: "Rename" }));
    const rename = screen.getByRole("group", { name: "Rename group" });
    const name = within(rename).getByLabelText("Group name");
    expect(name).toHaveValue("Finance");
    await user.clear(name);
    await user.type(name, "Treasury");
    await user.click(within(rename).getByRole("button", { name: "Save" }));
    expect(bridge.of("rename_group")[0].args).toEqual({ groupId: 7, newName: "Treasury" });
    await act(async () => bridge.of("rename_group")[0].ok({ ...finance, name: "Treasury" }));
    expect(toastStore.getState().toasts.at(-1)!.message).toBe("Renamed to Treasury.");
    await act(async () => lastMembersCall().ok(membersReply([boss], { groupName: "Treasury" })));
    expect(screen.getByRole("heading", { level: 2, name: "Treasury" })).toBeInTheDocument();
    expect(bridge.of("list_groups")).toHaveLength(2);

    // Renaming again starts from the name now shown, not the one the view opened with.
    await user.click(screen.getByRole("button", { name: "Rename" }));
    expect(within(screen.getByRole("group", { name: "Rename group" })).getByLabelText("Group name")).toHaveValue(
      "Treasury",
    );
  });
});
