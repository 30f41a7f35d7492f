import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import type { AccessPath, LibraryAccess, UserAccess } from "./api";
import { AccessPanel } from "./AccessPanel";
import { severActionFor, toneSummary, unreachedLibraries } from "./accessPanel";
import { commandError } from "./fixtures";
import type { AccessTone } from "./tones";

const lib = (repoId: string, name: string, paths: AccessPath[], strongest: LibraryAccess["strongest"]): LibraryAccess => ({
  repoId,
  name,
  ownerName: "Olga",
  paths,
  strongest,
});
const viaGroup = (groupId: number, permission: string, isGroupOwner = false): AccessPath => ({
  kind: "viaGroup",
  groupId,
  groupName: `G${groupId}`,
  permission,
  isGroupOwner,
});
const data = (libraries: LibraryAccess[], over: Partial<UserAccess> = {}): UserAccess => ({
  libraries,
  ownedError: null,
  besharedError: null,
  groupsError: null,
  groupErrors: [],
  permissionLookupError: null,
  ...over,
});

describe("toneSummary", () => {
  it.each<[string, AccessTone[], [AccessTone, number, number][]]>([
    ["no rows, no summary", [], []],
    ["thirds: the last takes the remainder", ["none", "full", "readOnly"], [["full", 1, 100 / 3], ["readOnly", 1, 100 / 3], ["none", 1, 100 - 200 / 3]]],
    ["fixed order, absent tones left out", ["unknown", "full", "full", "unknown"], [["full", 2, 50], ["unknown", 2, 50]]],
    ["one tone is the whole", ["none"], [["none", 1, 100]]],
  ])("%s", (_, tones, expected) => {
    const summary = toneSummary(tones);
    expect(summary.map((s) => [s.tone, s.count])).toEqual(expected.map(([tone, count]) => [tone, count]));
    summary.forEach((s, i) => expect(s.percent).toBeCloseTo(expected[i][2], 10));
    if (tones.length > 0) expect(toneSummary(tones).reduce((sum, s) => sum + s.percent, 0)).toBeCloseTo(100, 10);
  });
});

describe("severActionFor", () => {
  it.each<[AccessPath, ReturnType<typeof severActionFor>]>([
    [{ kind: "owned" }, { kind: "none", reasonKey: "access.ownedNoAction" }],
    [{ kind: "directShare", permission: null }, { kind: "revokeShare" }],
    [viaGroup(4, "rw"), { kind: "leaveGroup", groupId: 4, groupName: "G4" }],
    [viaGroup(4, "rw", true), { kind: "none", reasonKey: "access.groupOwnerNoAction" }],
  ])("%o", (path, action) => expect(severActionFor(path)).toEqual(action));
});

describe("unreachedLibraries", () => {
  it("keeps the unreached ones, labelled by owner name or contact, sorted by owner then name", () => {
    const all = [
      { id: "a", name: "Zeta", owner: "o1", ownerName: "", ownerContactEmail: "bea@x.org", groupName: null },
      { id: "b", name: "Reached", owner: "o2", ownerName: "Al", ownerContactEmail: "", groupName: null },
      { id: "c", name: "Alpha", owner: "o3", ownerName: "", ownerContactEmail: "bea@x.org", groupName: null },
      { id: "d", name: "Mid", owner: "o4", ownerName: "Al", ownerContactEmail: "", groupName: null },
    ].map((l) => ({ ...l, size: 0, fileCount: 0, encrypted: false, status: "normal" as const, lastModified: null }));
    const rows = unreachedLibraries(all, [lib("b", "Reached", [{ kind: "owned" }], { kind: "owner" })], "en");
    expect(rows.map((r) => [r.repoId, r.ownerName])).toEqual([["d", "Al"], ["c", "bea@x.org"], ["a", "bea@x.org"]]);
    expect(rows.every((r) => r.strongest === null && r.paths.length === 0)).toBe(true);
  });
});

describe("AccessPanel", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  const sample = data([
    lib("own", "Own stuff", [{ kind: "owned" }, viaGroup(1, "r")], { kind: "owner" }),
    lib("dir", "Direct", [{ kind: "directShare", permission: null }, viaGroup(2, "rw")], { kind: "atLeast", permission: "rw" }),
    lib("grp", "Group owned", [viaGroup(3, "r", true)], { kind: "exactly", permission: "r" }),
  ]);

  function mount(d: UserAccess = sample, onReload = vi.fn(async () => {})) {
    render(<AccessPanel email="ann@x.org" name="Ann" data={d} loading={false} error={null} onReload={onReload} />);
    return onReload;
  }
  const row = (id: string) => document.querySelector(`[data-access-row="${id}"]`) as HTMLElement;

  it("shows paths, badges and the actions each path allows", () => {
    mount();
    expect(screen.getByText("3 libraries")).toBeInTheDocument();
    expect(within(row("own")).getByText("Own library")).toBeInTheDocument();
    expect(within(row("own")).getByText("Removing ownership is a transfer — do it in the library details view.")).toBeInTheDocument();
    expect(within(row("dir")).getByText("Direct share — the permission could not be retrieved")).toBeInTheDocument();
    expect(within(row("dir")).getByText("Through the “G2” group — Read and write")).toBeInTheDocument();
    expect(within(row("dir")).getByText("at least Read and write")).toHaveAttribute("title", expect.stringMatching(/^The exact permission is uncertain/));
    expect(within(row("dir")).getAllByRole("button", { name: "Sever" })).toHaveLength(2);
    expect(within(row("grp")).queryByRole("button", { name: "Sever" })).not.toBeInTheDocument();
    expect(within(row("grp")).getByText(/The user owns this group/)).toBeInTheDocument();
  });

  it("revokes a direct share with the account as target, then reloads", async () => {
    const reload = mount();
    await userEvent.click(within(row("dir")).getAllByRole("button", { name: "Sever" })[0]);
    const dialog = screen.getByRole("dialog", { name: "Sever access" });
    expect(dialog).toHaveTextContent("This revokes the direct share on this library.");
    await userEvent.click(within(dialog).getByRole("button", { name: "Sever" }));
    const call = await nthCall(bridge, "revoke_library_share");
    expect(call.args).toEqual({ repoId: "dir", target: { kind: "user", email: "ann@x.org", name: "Ann" } });
    call.ok(null);
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
  });

  it("the sever dialog takes focus, closes on Escape and gives focus back to the row's button", async () => {
    mount();
    await userEvent.click(within(row("dir")).getAllByRole("button", { name: "Sever" })[1]);
    const dialog = screen.getByRole("dialog", { name: "Sever access" });
    expect(within(dialog).getByRole("heading", { level: 2, name: "Sever access" })).toHaveFocus();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(within(row("dir")).getAllByRole("button", { name: "Sever" })[1]).toHaveFocus();
  });

  it("a refused leave-group shows the error and does not reload", async () => {
    const reload = mount();
    await userEvent.click(within(row("dir")).getAllByRole("button", { name: "Sever" })[1]);
    expect(screen.getByRole("dialog")).toHaveTextContent("WARNING: it ends their access to ALL of that group's libraries");
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Sever" }));
    const call = await nthCall(bridge, "remove_user_from_group");
    expect(call.args).toEqual({ groupId: 2, email: "ann@x.org", isOwner: false });
    call.fail(commandError("groupManagementNotPermitted"));
    expect(await screen.findByText(/^Changing group membership requires group management rights/)).toBeInTheDocument();
    expect(reload).not.toHaveBeenCalled();
  });

  it("filters by tone; every library adds unreached rows; turning it off clears the filters", async () => {
    mount();
    await userEvent.click(screen.getByRole("button", { name: /read only/ }));
    expect(screen.getAllByRole("listitem").map((li) => li.getAttribute("data-access-row"))).toEqual(["grp"]);
    await userEvent.click(screen.getByRole("button", { name: "Show every library" }));
    const page = await nthCall(bridge, "list_libraries");
    expect(page.args).toEqual({ page: 1, perPage: 100, orderBy: null });
    page.ok({
      libraries: [{ id: "far", name: "Far away", owner: "z@x.org", ownerName: "Zoe", ownerContactEmail: "", groupName: null, size: 0, fileCount: 0, encrypted: false, status: "normal", lastModified: null }],
      hasNextPage: false,
      currentPage: 1,
      perPage: 100,
    });
    await screen.findByRole("button", { name: /no access/ });
    expect(screen.getByText("3 libraries")).toBeInTheDocument();
    await userEvent.type(screen.getByRole("textbox", { name: "Search by library or owner" }), "zzz");
    expect(screen.getByText("No library matches the filter.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Show every library" }));
    expect(screen.queryByRole("textbox")).not.toBeInTheDocument();
    expect(screen.getAllByRole("listitem")).toHaveLength(3);
  });

  it("shows the partial failures in order and no empty text", () => {
    mount(
      data([], {
        ownedError: commandError("network", "down"),
        groupErrors: [{ groupId: 9, groupName: "Nine", error: commandError("groupNotFound") }],
      }),
    );
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      "Their own libraries failed to load — the list may be incomplete. (The server could not be reached: down)",
      "The libraries of the “Nine” group failed to load — the list may be incomplete. (This group does not exist on the server.)",
    ]);
    expect(screen.queryByText("This user has access to no libraries.")).not.toBeInTheDocument();
  });

  it("says when the account reaches nothing", () => {
    mount(data([]));
    expect(screen.getByText("This user has access to no libraries.")).toBeInTheDocument();
  });
});
