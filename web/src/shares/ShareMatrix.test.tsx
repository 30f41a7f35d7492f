import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { nthCall } from "../users/fixtures";
import { makeLibrary } from "../libraries/fixtures";
import type { LibraryShare, LibraryShares } from "./api";
import { commandError, groupRow, member, shareMap } from "./fixtures";
import { GroupMembersRow } from "./GroupMembersRow";
import { ShareMatrix } from "./ShareMatrix";
import { shareMapStore, useShareMapStore } from "./shareMapStore";

const library = makeLibrary("repo-1", { name: "Budget", owner: "own@x.org", ownerName: "Olga Owner" });
const user = (email: string, permission: string, name = ""): LibraryShare => ({ target: { kind: "user", email, name }, permission });
const group = (id: number, permission: string, name = ""): LibraryShare => ({ target: { kind: "group", id, name }, permission });
const shares = (over: Partial<LibraryShares> = {}): LibraryShares => ({ users: [], groups: [], usersError: null, groupsError: null, ...over });

let bridge: FakeBridge;
beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge();
  toastStore.getState().reset();
});
afterEach(() => {
  delete window.__PALVORIA_IPC__;
});

const subjects = () =>
  screen.getAllByRole("row").flatMap((row) => {
    const key = row.getAttribute("data-share-row");
    return key ? [key] : [];
  });
const rowOf = (key: string) => document.querySelector(`[data-share-row="${key}"]`) as HTMLElement;

async function mount(reply: LibraryShares, onBusyChange = vi.fn()) {
  render(<ShareMatrix library={library} onBusyChange={onBusyChange} />);
  const call = await nthCall(bridge, "list_library_shares");
  expect(call.args).toEqual({ repoId: "repo-1" });
  call.ok(reply);
  await screen.findByRole("table");
  return onBusyChange;
}

describe("ShareMatrix", () => {
  it("lists the owner, then groups, then users, each by label; counts only levels", async () => {
    await mount(
      shares({
        users: [user("zed@x.org", "r", "Zed"), user("amy@x.org", "weird"), user("bo@x.org", "rw", "Bo")],
        groups: [group(12, "admin", "Sales"), group(3, "r")],
      }),
    );
    expect(subjects()).toEqual(["owner", "group:3", "group:12", "user:amy@x.org", "user:bo@x.org", "user:zed@x.org"]);
    const headers = screen.getAllByRole("columnheader").map((h) => h.textContent);
    expect(headers).toEqual(["Subject", "Folder administrator (1)", "Read and write (1)", "Read only (2)", "No access"]);
    expect(rowOf("owner")).toHaveTextContent("owner — this permission cannot be changed");
    expect(within(rowOf("user:amy@x.org")).getByText("The server's own permission: weird")).toBeInTheDocument();
    expect(within(rowOf("user:amy@x.org")).queryAllByRole("button", { pressed: true })).toHaveLength(0);
    expect(screen.queryByText("This library is not shared with anyone.")).not.toBeInTheDocument();
  });

  it("a library without shares shows the owner row, zero counts and the empty text", async () => {
    await mount(shares());
    expect(subjects()).toEqual(["owner"]);
    expect(screen.getByText("Read only (0)")).toBeInTheDocument();
    expect(screen.getByText("This library is not shared with anyone.")).toBeInTheDocument();
  });

  it("a failed user read shows its alert and no empty text", async () => {
    await mount(shares({ usersError: commandError("shareManagementNotPermitted") }));
    expect(screen.getByRole("alert")).toHaveTextContent(/^The user shares did not load, so this list is incomplete\. Managing shares needs/);
    expect(screen.queryByText("This library is not shared with anyone.")).not.toBeInTheDocument();
  });

  it("changes a level, locks every button meanwhile, and the undo sends the old code back", async () => {
    const busy = await mount(shares({ users: [user("amy@x.org", "weird", "Amy")], groups: [group(3, "r", "Ops")] }));
    await userEvent.click(within(rowOf("user:amy@x.org")).getByRole("button", { name: "Set to Read and write" }));
    const change = await nthCall(bridge, "update_library_share");
    expect(change.args).toEqual({ repoId: "repo-1", target: { kind: "user", email: "amy@x.org", name: "Amy" }, permission: "rw" });
    expect(busy).toHaveBeenLastCalledWith(true);
    for (const b of screen.getAllByRole("button", { name: /^(Set to|Revoke access)/ })) expect(b).toBeDisabled();
    expect(screen.getByRole("button", { name: "Show who this group lets in" })).toBeEnabled();
    change.ok({ target: { kind: "user", email: "amy@x.org", name: "Amy" }, permission: "rw" });
    (await nthCall(bridge, "list_library_shares", 2)).ok(shares({ users: [user("amy@x.org", "rw", "Amy")] }));
    await waitFor(() => expect(busy).toHaveBeenLastCalledWith(false));
    const toast = toastStore.getState().toasts[0];
    expect(toast.message).toBe("Amy: permission is now Read and write.");
    const undone = act(() => toastStore.getState().runUndo(toast.id));
    const undo = await nthCall(bridge, "update_library_share", 2);
    expect(undo.args).toMatchObject({ permission: "weird" });
    undo.ok({ target: { kind: "user", email: "amy@x.org", name: "Amy" }, permission: "weird" });
    await undone;
    expect(toastStore.getState().toasts[0].message).toBe("Amy: permission restored to The server's own permission: weird.");
    await nthCall(bridge, "list_library_shares", 3);
  });

  it("a group level change says every member has it; a failed change shows the error and does not reload", async () => {
    await mount(shares({ groups: [group(3, "r", "Ops")] }));
    await userEvent.click(within(rowOf("group:3")).getByRole("button", { name: "Set to Folder administrator" }));
    (await nthCall(bridge, "update_library_share")).fail(commandError("invalidSharePermission", "permission invalid"));
    expect(await screen.findByText("The server rejected this permission: permission invalid")).toBeInTheDocument();
    expect(bridge.of("list_library_shares")).toHaveLength(1);
    await userEvent.click(within(rowOf("group:3")).getByRole("button", { name: "Set to Read and write" }));
    (await nthCall(bridge, "update_library_share", 2)).ok({ target: { kind: "group", id: 3, name: "Ops" }, permission: "rw" });
    await waitFor(() => expect(toastStore.getState().toasts[0]?.message).toBe("Every member of Ops now has Read and write."));
  });

  it("revokes after confirmation and tells who lost access", async () => {
    await mount(shares({ users: [user("amy@x.org", "r", "Amy")] }));
    await userEvent.click(within(rowOf("user:amy@x.org")).getByRole("button", { name: "Revoke access" }));
    const panel = screen.getByRole("group", { name: "Revoke share" });
    expect(panel).toHaveTextContent("Amy");
    expect(screen.queryByRole("table")).not.toBeInTheDocument();
    await userEvent.click(within(panel).getByRole("button", { name: "Revoke it" }));
    const revoke = await nthCall(bridge, "revoke_library_share");
    expect(revoke.args).toEqual({ repoId: "repo-1", target: { kind: "user", email: "amy@x.org", name: "Amy" } });
    revoke.ok(null);
    (await nthCall(bridge, "list_library_shares", 2)).ok(shares());
    expect(await screen.findByText("Amy no longer has access.")).toBeInTheDocument();
    expect(toastStore.getState().toasts).toHaveLength(0);
  });

  it("drops a reply for a library that is no longer shown", async () => {
    const { rerender } = render(<ShareMatrix library={library} />);
    const first = await nthCall(bridge, "list_library_shares");
    rerender(<ShareMatrix library={{ ...library, id: "repo-2" }} />);
    const second = await nthCall(bridge, "list_library_shares", 2);
    second.ok(shares({ users: [user("new@x.org", "r")] }));
    await screen.findByRole("table");
    first.ok(shares({ users: [user("old@x.org", "r")] }));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(subjects()).toEqual(["owner", "user:new@x.org"]);
  });

  it("opens a group row into its members", async () => {
    await mount(shares({ users: [user("amy@x.org", "rw")], groups: [group(3, "r", "Ops")] }));
    await userEvent.click(screen.getByRole("button", { name: "Show who this group lets in" }));
    const call = await nthCall(bridge, "list_group_members");
    expect(call.args).toEqual({ groupId: 3, page: 1, perPage: 50 });
    call.ok({ groupId: 3, groupName: "Ops", members: [member("amy@x.org", "Amy")], hasNext: false, totalCount: 1 });
    expect(await screen.findByText("also has a direct share (Read and write)")).toBeInTheDocument();
    expect(screen.getByText("1 member gets in through this group")).toBeInTheDocument();
  });
});

describe("ShareMatrix with the user shares missing", () => {
  it("an opened group row warns that direct shares are unknown and marks nobody", async () => {
    await mount(shares({ usersError: commandError("shareManagementNotPermitted"), groups: [group(3, "r", "Ops")] }));
    await userEvent.click(screen.getByRole("button", { name: "Show who this group lets in" }));
    (await nthCall(bridge, "list_group_members")).ok({
      groupId: 3,
      groupName: "Ops",
      members: [member("amy@x.org", "Amy")],
      hasNext: false,
      totalCount: 1,
    });
    const row = await screen.findByText("1 member gets in through this group");
    const members = row.closest("tr")!;
    expect(within(members).getByText("Direct shares for this library are unknown — the fetch failed.")).toBeInTheDocument();
    expect(within(members).queryByText(/also has a direct share|two paths/)).toBeNull();
  });
});

describe("GroupMembersRow", () => {
  const table = (ui: React.ReactNode) => render(<table><tbody>{ui}</tbody></table>);

  it.each([
    ["a ranked direct share", "r", "rw", "also has a direct share (Read and write)"],
    ["an unranked group permission", "x", "rw", "has access through two paths"],
    ["an unranked direct permission", "r", "x", "has access through two paths"],
  ])("marks a member with %s", (_, groupPermission, direct, text) => {
    table(
      <GroupMembersRow
        groupId={1}
        permission={groupPermission}
        directShares={[user("AMY@x.org", "admin"), user("amy@x.org", direct)]}
        columnCount={4}
        prefetched={{ members: [member("amy@x.org", "Amy"), member("bob@x.org")], truncated: true }}
      />,
    );
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getAllByText(/direct share|two paths/)).toHaveLength(1);
    expect(screen.getByText("2 members get in through this group")).toBeInTheDocument();
    expect(screen.getByText("The member list is truncated — the group is larger than what could be loaded.")).toBeInTheDocument();
    expect(bridge.of("list_group_members")).toHaveLength(0);
  });

  it("with unknown direct shares marks nobody", () => {
    table(
      <GroupMembersRow groupId={1} permission="r" directShares={[user("amy@x.org", "rw")]} columnCount={4} directSharesUnknown
        prefetched={{ members: [member("amy@x.org")], truncated: false }} />,
    );
    expect(screen.getByText("Direct shares for this library are unknown — the fetch failed.")).toBeInTheDocument();
    expect(screen.queryByText(/also has a direct share/)).not.toBeInTheDocument();
  });

  it("pages with Load more and shows a failure", async () => {
    table(<GroupMembersRow groupId={5} permission="r" directShares={[]} columnCount={5} />);
    (await nthCall(bridge, "list_group_members")).ok({ groupId: 5, groupName: "", members: [member("a@x.org")], hasNext: true, totalCount: null });
    expect(await screen.findByText("The group's members get in through this path.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Load more" }));
    const next = await nthCall(bridge, "list_group_members", 2);
    expect(next.args).toMatchObject({ page: 2 });
    next.fail("boom");
    expect(await screen.findByText("The group's members did not load.")).toBeInTheDocument();
  });
});

describe("GroupMembersRow with its pages kept in the share map store", () => {
  function StoreRow() {
    const pages = useShareMapStore((st) => st.memberPages.get(5));
    const load = useShareMapStore((st) => st.loadMemberPage);
    return (
      <table>
        <tbody>
          <GroupMembersRow groupId={5} permission="r" directShares={[]} columnCount={4} pages={{ state: pages, load: (n) => void load(5, n) }} />
        </tbody>
      </table>
    );
  }

  beforeEach(() => shareMapStore.getState().reset());

  it("a row drawn again (scrolled out and back) keeps the members Load more read, without asking again", async () => {
    shareMapStore.setState({ map: shareMap([groupRow("L", 5, "r")]) });
    const first = render(<StoreRow />);
    (await nthCall(bridge, "list_group_members")).ok({ groupId: 5, groupName: "", members: [member("a@x.org")], hasNext: true, totalCount: null });
    await userEvent.click(await screen.findByRole("button", { name: "Load more" }));
    const next = await nthCall(bridge, "list_group_members", 2);
    expect(next.args).toEqual({ groupId: 5, page: 2, perPage: 50 });
    next.ok({ groupId: 5, groupName: "", members: [member("b@x.org")], hasNext: false, totalCount: null });
    await screen.findByText("b@x.org");
    first.unmount();

    render(<StoreRow />);
    expect(screen.getByText("a@x.org")).toBeInTheDocument();
    expect(screen.getByText("b@x.org")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(bridge.of("list_group_members")).toHaveLength(2);
  });
});

