import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { groupsStore } from "./groupsStore";
import { GroupsView } from "./GroupsView";
import type { Group } from "./types";

const group = (id: number, name: string, extra: Partial<Group> = {}): Group => ({
  id,
  name,
  owner: `owner${id}@example.com`,
  ownerName: `Owner ${id}`,
  createdAt: null,
  ...extra,
});

const page = (groups: Group[], currentPage: number, hasNextPage = false) => ({
  groups,
  hasNextPage,
  currentPage,
  perPage: 25,
});

const settle = () => act(async () => {});

describe("GroupsView", () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    groupsStore.getState().reset();
    toastStore.getState().reset();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("loads the remembered page and moves the indicator to the page the server answered", async () => {
    groupsStore.setState({ page: 3 });
    const user = userEvent.setup();
    render(<GroupsView onOpenGroup={() => {}} />);
    expect(bridge.of("list_groups").map((c) => c.args)).toEqual([{ page: 3, perPage: 25 }]);
    expect(screen.getAllByRole("status", { busy: true })).toHaveLength(1);
    await act(async () => bridge.of("list_groups")[0].ok(page([group(1, "Finance")], 4, true)));
    expect(within(screen.getByRole("navigation", { name: "Group list pages" })).getByText("Page 4")).toBeInTheDocument();
    expect(screen.getByText("Finance")).toBeInTheDocument();
    expect(screen.getByText("— not known")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(bridge.of("list_groups")[1].args).toEqual({ page: 5, perPage: 25 });
    await act(async () => bridge.of("list_groups")[1].ok(page([], 5)));
    expect(screen.getByText("No groups to show.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
  });

  it("searches on Enter or the button only, and hides the pager while searching", async () => {
    const user = userEvent.setup();
    render(<GroupsView onOpenGroup={() => {}} />);
    await act(async () => bridge.of("list_groups")[0].ok(page([group(1, "Finance")], 1)));
    const box = screen.getByRole("searchbox", { name: "Search groups" });
    await user.type(box, " fin ");
    expect(bridge.of("search_groups")).toHaveLength(0);
    await user.keyboard("{Enter}");
    expect(bridge.of("search_groups").map((c) => c.args)).toEqual([{ query: "fin" }]);
    await act(async () => bridge.of("search_groups")[0].ok([]));
    expect(screen.getByText("No group matches “fin”.")).toBeInTheDocument();
    expect(screen.getByText("0 results")).toBeInTheDocument();
    expect(screen.queryByText(/^Page /)).toBeNull();

    await user.clear(box);
    await user.click(screen.getByRole("button", { name: "Search groups" }));
    expect(bridge.of("list_groups").at(-1)!.args).toEqual({ page: 1, perPage: 25 });
  });

  it("keeps an active search when shown again", async () => {
    groupsStore.setState({ query: "fin", groups: [group(9, "Finance")] });
    render(<GroupsView onOpenGroup={() => {}} />);
    expect(bridge.calls).toHaveLength(0);
    expect(screen.getByRole("searchbox", { name: "Search groups" })).toHaveValue("fin");
    expect(screen.getByText("Finance")).toBeInTheDocument();
  });

  it("shows the counts as numbers, counted from the page where the server gives no total, and “—” for a failure", async () => {
    const user = userEvent.setup();
    render(<GroupsView onOpenGroup={() => {}} />);
    await act(async () =>
      bridge.of("list_groups")[0].ok(page([group(1, "Finance"), group(2, "Sales"), group(3, "Legal")], 1)),
    );
    expect(screen.queryByRole("columnheader", { name: "Members" })).toBeNull();
    await user.click(screen.getByRole("checkbox", { name: "Load counts" }));
    await settle();
    const answer = (id: number, total: number | null, libs: number | "fail") => {
      const listed = Array.from({ length: total === null ? 1 : 0 }, () => ({ email: "m@x.org" }));
      bridge.of("list_group_members").find((c) => c.args.groupId === id)!
        .ok({ groupId: id, groupName: "", members: listed, hasNext: false, totalCount: total });
      const lib = bridge.of("count_group_libraries").find((c) => c.args.groupId === id)!;
      if (libs === "fail") lib.fail({ code: "network", message: "x", detail: "down" });
      else lib.ok(libs);
    };
    await act(async () => {
      answer(1, 12, 3);
      answer(2, null, 0);
      answer(3, 5, "fail");
    });
    await settle();
    const cells = (name: string) =>
      within(screen.getByRole("row", { name: new RegExp(name) }))
        .getAllByRole("cell")
        .slice(2, 4)
        .map((c) => c.textContent);
    expect(cells("Finance")).toEqual(["12", "3"]);
    expect(cells("Sales")).toEqual(["1", "0"]);
    expect(cells("Legal")).toEqual(["—", "—"]);
  });

  it("shows a failure in an alert above an empty card", async () => {
    render(<GroupsView onOpenGroup={() => {}} />);
    await act(async () =>
      bridge.of("list_groups")[0].fail({ code: "adminRightsRevoked", message: "visszavonva" }),
    );
    expect(screen.getByRole("alert")).not.toBeEmptyDOMElement();
    expect(screen.queryByText("No groups to show.")).toBeNull();
  });

  it("opens a group through its row button", async () => {
    const onOpen = vi.fn();
    const user = userEvent.setup();
    render(<GroupsView onOpenGroup={onOpen} />);
    const finance = group(1, "Finance", { createdAt: new Date(Date.now() - 3 * 86_400_000).toISOString() });
    await act(async () => bridge.of("list_groups")[0].ok(page([finance], 1)));
    expect(screen.getByText("3 days ago")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Open group" }));
    expect(onOpen).toHaveBeenCalledWith(finance);
  });

  it("creates a group with the texts as typed, then refreshes the list", async () => {
    const user = userEvent.setup();
    render(<GroupsView onOpenGroup={() => {}} />);
    await act(async () => bridge.of("list_groups")[0].ok(page([], 1)));
    await user.click(screen.getByRole("button", { name: "New group" }));
    const form = screen.getByRole("group", { name: "Create group" });
    const save = within(form).getByRole("button", { name: "Save" });
    expect(save).toBeDisabled();
    await user.type(within(form).getByLabelText("Group name"), " Sales ");
    expect(save).toBeDisabled();
    const owner = within(form).getByLabelText("Owner email address");
    // A plain text field: the native rule decides, not the browser's e-mail check.
    expect(owner).toHaveAttribute("type", "text");
    expect(owner).toHaveAttribute("inputmode", "email");
    await user.type(owner, "boss@example.com");
    await user.click(save);
    expect(bridge.of("create_group")[0].args).toEqual({ input: { name: " Sales ", owner: "boss@example.com" } });
    expect(save).toBeDisabled();

    await act(async () => bridge.of("create_group")[0].fail({ code: "groupNameConflict", message: "m", detail: "There is already a group" }));
    expect(within(form).getByRole("alert")).toHaveTextContent("There is already a group");
    await user.click(save);
    await act(async () => bridge.of("create_group")[1].ok(group(5, "Sales")));
    expect(screen.queryByRole("group", { name: "Create group" })).toBeNull();
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual([" Sales  created."]);
    expect(bridge.of("list_groups")).toHaveLength(2);
  });
});
