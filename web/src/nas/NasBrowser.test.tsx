import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { nthCall } from "../users/fixtures";
import type { NasListQuery } from "./api";
import { NasBrowser } from "./NasBrowser";
import { entry, listing } from "./fixtures";

const ROOT = listing("", [entry("photo", true), entry("backup", true), entry("a.txt"), entry("b.txt")]);
const query = (over: Partial<NasListQuery> = {}): NasListQuery => ({
  path: "",
  offset: 0,
  limit: 100,
  sortBy: "name",
  sortDirection: "asc",
  ...over,
});

function rowOf(name: string): HTMLElement {
  return screen.getAllByRole("row").find((r) => within(r).queryByText(name) !== null)!;
}

function dataTransfer(initial: Record<string, string> = {}) {
  const data: Record<string, string> = { ...initial };
  return {
    data,
    setData: (type: string, value: string) => {
      data[type] = value;
    },
    getData: (type: string) => data[type] ?? "",
    effectAllowed: "",
    dropEffect: "",
  };
}

function drag(from: HTMLElement, to: HTMLElement) {
  const dt = dataTransfer();
  fireEvent.dragStart(from, { dataTransfer: dt });
  fireEvent.dragOver(to, { dataTransfer: dt });
  fireEvent.drop(to, { dataTransfer: dt });
}

describe("NasBrowser", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    toastStore.getState().reset();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  async function shown(first = ROOT, rootLabel: string | null = null) {
    const view = render(<NasBrowser rootLabel={rootLabel} />);
    const call = await nthCall(bridge, "list_nas_dir");
    expect(call.args).toEqual({ query: query() });
    call.ok(first);
    if (first.entries.length > 0) await screen.findByText(first.entries[0].name);
    return view;
  }

  it("drops a stale listing: opening a folder while the root still loads shows only the folder", async () => {
    render(<NasBrowser rootLabel={null} />);
    const root = await nthCall(bridge, "list_nas_dir");
    root.ok(ROOT);
    await screen.findByText("photo");
    fireEvent.doubleClick(rowOf("photo"));
    const photo = await nthCall(bridge, "list_nas_dir", 2);
    expect(photo.args).toEqual({ query: query({ path: "photo" }) });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    // Refresh is disabled while loading, so the second request stays the latest.
    expect(bridge.of("list_nas_dir")).toHaveLength(2);
    photo.ok(listing("photo", [entry("photo/2024", true)]));
    await screen.findByText("2024");
    // The breadcrumb now names the folder, with the root as a house button.
    expect(screen.getByRole("button", { name: "Top folder" })).toBeInTheDocument();
  });

  it("a reply that arrives after a newer request is ignored, failure or success", async () => {
    const user = userEvent.setup();
    await shown();
    await user.click(screen.getByRole("button", { name: "Name" }));
    const desc = await nthCall(bridge, "list_nas_dir", 2);
    expect(desc.args).toEqual({ query: query({ sortDirection: "desc" }) });
    await user.click(screen.getByRole("button", { name: /Modified/ }));
    const modified = await nthCall(bridge, "list_nas_dir", 3);
    expect(modified.args).toEqual({ query: query({ sortBy: "modified" }) });
    modified.ok(listing("", [entry("z.txt")]));
    await screen.findByText("z.txt");
    desc.fail("late failure");
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(screen.getByText("z.txt")).toBeInTheDocument();
  });

  it("a failed listing drops the table and shows the text", async () => {
    render(<NasBrowser rootLabel={null} />);
    (await nthCall(bridge, "list_nas_dir")).fail({ code: "nasNotConnected", message: "hu", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent(i18n.t("errors.nasNotConnected"));
    expect(screen.queryByRole("grid")).not.toBeInTheDocument();
    expect(screen.queryByText("This folder is empty.")).not.toBeInTheDocument();
  });

  it("250 entries make 3 pages stepped by 100; an empty folder has no pager; Size sorts only below the root", async () => {
    const user = userEvent.setup();
    await shown(listing("", [entry("f1", true)], 250));
    expect(screen.getByText("250 items")).toBeInTheDocument();
    expect(screen.getByText("1 / 3")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Size" })).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Next" }));
    (await nthCall(bridge, "list_nas_dir", 2)).ok(listing("", [entry("f2", true)], 250, 100));
    await screen.findByText("f2");
    await user.click(screen.getByRole("button", { name: "Next" }));
    const third = await nthCall(bridge, "list_nas_dir", 3);
    expect(third.args).toEqual({ query: query({ offset: 200 }) });
    third.ok(listing("", [entry("f3", true)], 250, 200));
    await screen.findByText("3 / 3");
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
    fireEvent.doubleClick(rowOf("f3"));
    const inside = await nthCall(bridge, "list_nas_dir", 4);
    expect(inside.args).toEqual({ query: query({ path: "f3" }) });
    inside.ok(listing("f3", [entry("f3/x.txt")]));
    await screen.findByText("x.txt");
    expect(screen.getByRole("button", { name: "Size" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    (await nthCall(bridge, "list_nas_dir", 5)).ok(listing("f3", []));
    await screen.findByText("This folder is empty.");
    expect(screen.queryByRole("button", { name: "Next" })).not.toBeInTheDocument();
    expect(screen.queryByText(/items?$/)).not.toBeInTheDocument();
  });

  it("dragging an unselected row moves only that row onto the folder", async () => {
    await shown();
    fireEvent.click(rowOf("a.txt"));
    drag(rowOf("b.txt"), rowOf("photo"));
    const move = await nthCall(bridge, "move_nas_entries");
    expect(move.args).toEqual({ query: query(), paths: ["b.txt"], destination: "photo" });
    move.ok(listing("", [entry("photo", true), entry("backup", true), entry("a.txt")]));
    await waitFor(() => expect(screen.queryByText("b.txt")).not.toBeInTheDocument());
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["1 item moved."]);
  });

  it("a dropped selection leaves the target out; the target alone, or a desktop drop, moves nothing", async () => {
    await shown();
    fireEvent.click(rowOf("photo"));
    fireEvent.click(rowOf("a.txt"), { ctrlKey: true });
    drag(rowOf("a.txt"), rowOf("photo"));
    const move = await nthCall(bridge, "move_nas_entries");
    expect(move.args).toMatchObject({ paths: ["a.txt"], destination: "photo" });
    move.ok(ROOT);
    await waitFor(() => expect(screen.getByRole("button", { name: "Refresh" })).toBeEnabled());

    fireEvent.click(rowOf("photo"));
    drag(rowOf("photo"), rowOf("photo"));
    const desktop = dataTransfer({ "text/plain": "/home/me/notes.txt", "text/uri-list": "file:///home/me/notes.txt" });
    fireEvent.drop(rowOf("backup"), { dataTransfer: desktop });
    fireEvent.drop(rowOf("backup"), { dataTransfer: dataTransfer() });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(bridge.of("move_nas_entries")).toHaveLength(1);
  });

  it("a crumb takes drops, the current folder's crumb does not", async () => {
    await shown();
    fireEvent.doubleClick(rowOf("photo"));
    (await nthCall(bridge, "list_nas_dir", 2)).ok(listing("photo", [entry("photo/x.txt")]));
    await screen.findByText("x.txt");
    drag(rowOf("x.txt"), screen.getByText("photo"));
    drag(rowOf("x.txt"), screen.getByRole("button", { name: "Top folder" }));
    const move = await nthCall(bridge, "move_nas_entries");
    expect(move.args).toMatchObject({ paths: ["photo/x.txt"], destination: "" });
    expect(bridge.of("move_nas_entries")).toHaveLength(1);
  });

  it("keyboard: arrows select, Shift extends from the anchor, Ctrl+A, Delete confirms, Backspace goes up", async () => {
    const user = userEvent.setup();
    await shown();
    const box = rowOf("photo").closest("[tabindex]") as HTMLElement;
    box.focus();
    await user.keyboard("{Backspace}");
    expect(bridge.of("list_nas_dir")).toHaveLength(1);
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(rowOf("backup")).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{Shift>}{ArrowDown}{/Shift}");
    expect(screen.getByText("2 selected")).toBeInTheDocument();
    await user.keyboard("{Control>}a{/Control}");
    expect(screen.getByText("4 selected")).toBeInTheDocument();
    await user.keyboard("{Delete}");
    const panel = screen.getByRole("group", { name: /Delete 4 items\?/ });
    await user.click(within(panel).getByRole("button", { name: "Delete for good" }));
    const del = await nthCall(bridge, "delete_nas_entries");
    expect(del.args).toEqual({ query: query(), paths: ["photo", "backup", "a.txt", "b.txt"] });
    del.ok(listing("", []));
    await screen.findByText("This folder is empty.");
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["4 items deleted."]);
  });

  it("Enter opens the anchor folder and Backspace from a first-level folder returns to the root", async () => {
    const user = userEvent.setup();
    await shown();
    fireEvent.click(rowOf("photo"));
    (rowOf("photo").closest("[tabindex]") as HTMLElement).focus();
    await user.keyboard("{Enter}");
    (await nthCall(bridge, "list_nas_dir", 2)).ok(listing("photo", [entry("photo/x.txt")]));
    await screen.findByText("x.txt");
    await user.keyboard("{Backspace}");
    expect((await nthCall(bridge, "list_nas_dir", 3)).args).toEqual({ query: query() });
  });

  it("an upload stops at the first failure: no toast, the old listing stays", async () => {
    const user = userEvent.setup();
    await shown();
    await user.click(screen.getByRole("button", { name: "Upload" }));
    (await nthCall(bridge, "plugin:dialog|open")).ok(["/tmp/1.txt", "/tmp/2.txt", "/tmp/3.txt"]);
    const first = await nthCall(bridge, "upload_nas_file");
    expect(first.args).toEqual({ query: query(), localPath: "/tmp/1.txt" });
    first.ok(listing("", [...ROOT.entries, entry("1.txt")]));
    const second = await nthCall(bridge, "upload_nas_file", 2);
    expect(second.args).toMatchObject({ localPath: "/tmp/2.txt" });
    second.fail({ code: "nasTargetExists", message: "hu", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent(i18n.t("errors.nasTargetExists"));
    expect(bridge.of("upload_nas_file")).toHaveLength(2);
    expect(toastStore.getState().toasts).toEqual([]);
    expect(screen.getByText("a.txt")).toBeInTheDocument();
  });

  it("an upload of two files ends with the last listing and one toast", async () => {
    const user = userEvent.setup();
    await shown();
    await user.click(screen.getByRole("button", { name: "Upload" }));
    (await nthCall(bridge, "plugin:dialog|open")).ok(["/tmp/1.txt", "/tmp/2.txt"]);
    (await nthCall(bridge, "upload_nas_file")).ok(ROOT);
    (await nthCall(bridge, "upload_nas_file", 2)).ok(listing("", [entry("2.txt")]));
    await screen.findByText("2.txt");
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["2 files uploaded."]);
  });

  it("a download asks where to save under the entry's name and lists again, also when cancelled", async () => {
    const user = userEvent.setup();
    await shown();
    fireEvent.click(rowOf("a.txt"));
    await user.click(screen.getByRole("button", { name: "Download" }));
    const dialog = await nthCall(bridge, "plugin:dialog|save");
    expect(dialog.args).toEqual({ options: { defaultPath: "a.txt" } });
    dialog.ok(null);
    (await nthCall(bridge, "list_nas_dir", 2)).ok(ROOT);
    await waitFor(() => expect(screen.getByRole("button", { name: "Download" })).toBeEnabled());
    expect(bridge.of("download_nas_file")).toHaveLength(0);

    await user.click(screen.getByRole("button", { name: "Download" }));
    (await nthCall(bridge, "plugin:dialog|save", 2)).ok("/home/me/a.txt");
    const download = await nthCall(bridge, "download_nas_file");
    expect(download.args).toEqual({ path: "a.txt", targetPath: "/home/me/a.txt" });
    download.ok(null);
    (await nthCall(bridge, "list_nas_dir", 3)).ok(ROOT);
    await waitFor(() => expect(screen.getByRole("button", { name: "Download" })).toBeEnabled());
  });

  it("new folder and rename send trimmed names; blank ones send nothing", async () => {
    const user = userEvent.setup();
    await shown();
    await user.click(screen.getByRole("button", { name: "New folder" }));
    await user.type(screen.getByLabelText("Folder name"), "   {Enter}");
    expect(screen.queryByLabelText("Folder name")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "New folder" }));
    await user.type(screen.getByLabelText("Folder name"), " 2025 {Enter}");
    const create = await nthCall(bridge, "create_nas_folder");
    expect(create.args).toEqual({ query: query(), name: "2025" });
    create.ok(listing("", [...ROOT.entries, entry("2025", true)]));
    await screen.findByText("2025");

    fireEvent.click(rowOf("a.txt"));
    (rowOf("a.txt").closest("[tabindex]") as HTMLElement).focus();
    await user.keyboard("{F2}");
    const field = screen.getByLabelText("Rename");
    expect(field).toHaveValue("a.txt");
    await user.clear(field);
    await user.type(field, "  {Enter}");
    await user.click(screen.getByRole("button", { name: "Rename" }));
    await user.type(screen.getByLabelText("Rename"), "{Enter}");
    const rename = await nthCall(bridge, "rename_nas_entry");
    expect(rename.args).toEqual({ query: query(), path: "a.txt", newName: "a.txt" });
    rename.ok(ROOT);
    await waitFor(() =>
      expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["2025 created.", "Renamed to a.txt."]),
    );
    expect(bridge.of("create_nas_folder")).toHaveLength(1);
    expect(bridge.of("rename_nas_entry")).toHaveLength(1);
  });

  it("the context menu selects the row, offers Open for a folder, and closes on a click elsewhere", async () => {
    const user = userEvent.setup();
    await shown(ROOT, "/backup");
    expect(screen.getByText("/backup")).toBeInTheDocument();
    fireEvent.click(rowOf("a.txt"));
    fireEvent.contextMenu(rowOf("photo"), { clientX: 10, clientY: 20 });
    const menu = screen.getByRole("menu");
    expect(within(menu).getAllByRole("menuitem").map((b) => b.textContent)).toEqual(["Open", "Rename", "Delete"]);
    expect(rowOf("a.txt")).toHaveAttribute("aria-selected", "false");
    fireEvent.click(screen.getByText("1 selected"));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    fireEvent.contextMenu(rowOf("photo"));
    await user.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Open" }));
    expect((await nthCall(bridge, "list_nas_dir", 2)).args).toEqual({ query: query({ path: "photo" }) });
  });

  // --- keys and states -----------------------------------------------------
  const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));
  const listedPaths = () => bridge.of("list_nas_dir").map((c) => (c.args.query as NasListQuery).path);
  const button = (name: string) => screen.getByRole("button", { name });

  type User = ReturnType<typeof userEvent.setup>;
  it.each<[string, (user: User) => Promise<void>]>([
    [
      "Enter on Refresh lists the same folder again",
      async (user) => {
        button("Refresh").focus();
        await user.keyboard("{Enter}");
        (await nthCall(bridge, "list_nas_dir", 2)).ok(ROOT);
      },
    ],
    [
      "Enter on a sort header sorts",
      async (user) => {
        button("Name").focus();
        await user.keyboard("{Enter}");
        const sorted = await nthCall(bridge, "list_nas_dir", 2);
        expect(sorted.args).toEqual({ query: query({ sortDirection: "desc" }) });
        sorted.ok(ROOT);
      },
    ],
    [
      "Enter on the toolbar's Delete, then on the confirmation's Cancel",
      async (user) => {
        button("Delete").focus();
        await user.keyboard("{Enter}");
        const panel = screen.getByRole("group", { name: /Delete 1 item\?/ });
        expect(within(panel).getByRole("button", { name: "Cancel" })).toHaveFocus();
        await user.keyboard("{Enter}");
        expect(screen.queryByRole("group")).not.toBeInTheDocument();
      },
    ],
    [
      "Enter on the confirmation's Delete for good",
      async (user) => {
        button("Delete").focus();
        await user.keyboard("{Enter}");
        button("Delete for good").focus();
        await user.keyboard("{Enter}");
        const del = await nthCall(bridge, "delete_nas_entries");
        expect(del.args).toEqual({ query: query(), paths: ["photo"] });
        del.ok(listing("", [entry("photo", true)]));
        await waitFor(() => expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["1 item deleted."]));
      },
    ],
    [
      "Delete, F2 and Ctrl+A on a toolbar button",
      async () => {
        fireEvent.keyDown(button("Refresh"), { key: "Delete" });
        fireEvent.keyDown(button("Refresh"), { key: "F2" });
        fireEvent.keyDown(button("Refresh"), { key: "a", ctrlKey: true });
        expect(screen.queryByRole("group")).not.toBeInTheDocument();
        expect(screen.queryByLabelText("Rename")).not.toBeInTheDocument();
        expect(screen.getByText("1 selected")).toBeInTheDocument();
      },
    ],
  ])("keys typed into a control are the control's: %s; the selected folder stays closed", async (_what, act_) => {
    const user = userEvent.setup();
    await shown();
    fireEvent.click(rowOf("photo"));
    await act_(user);
    await settle();
    expect(listedPaths().every((p) => p === "")).toBe(true);
    expect(rowOf("photo")).toHaveAttribute("aria-selected", "true");
  });

  type Change = [string, (user: User) => Promise<void>, string];
  const changes: Change[] = [
    ["a move", async () => drag(rowOf("a.txt"), rowOf("photo")), "move_nas_entries"],
    [
      "a rename",
      async (user) => {
        fireEvent.click(rowOf("a.txt"));
        rowOf("a.txt").focus();
        await user.keyboard("{F2}");
        await user.type(screen.getByLabelText("Rename"), "2{Enter}");
      },
      "rename_nas_entry",
    ],
    [
      "a delete",
      async (user) => {
        fireEvent.click(rowOf("a.txt"));
        rowOf("a.txt").focus();
        await user.keyboard("{Delete}");
        await user.click(button("Delete for good"));
      },
      "delete_nas_entries",
    ],
  ];

  async function expectIdle() {
    await waitFor(() => expect(button("Refresh")).toBeEnabled());
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(button("New folder")).toBeEnabled();
    expect(button("Name")).toBeEnabled();
  }

  it.each(changes)("%s that starts while a listing loads and then fails leaves nothing loading", async (_what, start, cmd) => {
    const user = userEvent.setup();
    await shown();
    await user.click(button("Modified"));
    const overtaken = await nthCall(bridge, "list_nas_dir", 2);
    expect(screen.getByRole("status")).toBeInTheDocument();
    await start(user);
    (await nthCall(bridge, cmd)).fail({ code: "nasPermissionDenied", message: "hu", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent(i18n.t("errors.nasPermissionDenied"));
    await expectIdle();
    // The overtaken listing answers late: it changes nothing.
    overtaken.ok(listing("", [entry("zzz.txt")]));
    await settle();
    expect(screen.queryByText("zzz.txt")).not.toBeInTheDocument();
    expect(screen.getByText("a.txt")).toBeInTheDocument();
  });

  it.each(changes)("%s made stale by a newer listing ends quietly once that listing arrives", async (_what, start, cmd) => {
    const user = userEvent.setup();
    await shown();
    await start(user);
    const pending = await nthCall(bridge, cmd);
    await user.click(button("Modified"));
    const newer = await nthCall(bridge, "list_nas_dir", 2);
    pending.fail({ code: "nasPermissionDenied", message: "hu", detail: null });
    newer.ok(listing("", [entry("z.txt")], 1));
    await screen.findByText("z.txt");
    await expectIdle();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("overlapping changes: the first to end leaves the view working until the last one ends", async () => {
    const user = userEvent.setup();
    await shown();
    drag(rowOf("a.txt"), rowOf("photo"));
    const first = await nthCall(bridge, "move_nas_entries");
    drag(rowOf("b.txt"), rowOf("backup"));
    const second = await nthCall(bridge, "move_nas_entries", 2);
    first.fail({ code: "nasPermissionDenied", message: "hu", detail: null });
    await settle();
    expect(button("Refresh")).toBeDisabled();
    second.ok(listing("", [entry("photo", true), entry("backup", true)]));
    await expectIdle();
    expect(screen.queryByText("b.txt")).not.toBeInTheDocument();
    await user.click(button("Refresh"));
    expect(bridge.of("list_nas_dir")).toHaveLength(2);
  });

  it("rows: one tab stop, arrows carry focus and selection, Space toggles, Enter selects a file, Home and End", async () => {
    const user = userEvent.setup();
    await shown();
    const names = ["photo", "backup", "a.txt", "b.txt"];
    const stops = () => names.filter((n) => rowOf(n).tabIndex === 0);
    expect(screen.getByRole("grid", { name: "Folder contents" })).toHaveAttribute("aria-multiselectable", "true");
    expect(stops()).toEqual(["photo"]);
    button("Modified").focus();
    await user.tab();
    expect(rowOf("photo")).toHaveFocus();
    await user.tab({ shift: true });
    expect(button("Modified")).toHaveFocus();
    await user.tab();

    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(rowOf("backup")).toHaveFocus();
    expect(rowOf("backup")).toHaveAttribute("aria-selected", "true");
    expect(stops()).toEqual(["backup"]);
    await user.keyboard(" ");
    expect(rowOf("backup")).toHaveAttribute("aria-selected", "false");
    expect(screen.queryByText(/selected$/)).not.toBeInTheDocument();
    await user.keyboard(" ");
    await user.keyboard("{Shift>}{ArrowDown}{/Shift}");
    expect(rowOf("a.txt")).toHaveFocus();
    expect(screen.getByText("2 selected")).toBeInTheDocument();
    await user.keyboard("{Enter}");
    expect(screen.getByText("1 selected")).toBeInTheDocument();
    expect(rowOf("a.txt")).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{End}");
    expect(rowOf("b.txt")).toHaveFocus();
    await user.keyboard("{Home}");
    expect(rowOf("photo")).toHaveFocus();
    expect(rowOf("photo")).toHaveAttribute("aria-selected", "true");
    expect(stops()).toEqual(["photo"]);
    // Tab leaves the list: the rows are one stop.
    await user.tab();
    expect(names.some((n) => rowOf(n) === document.activeElement)).toBe(false);
    expect(bridge.of("list_nas_dir")).toHaveLength(1);
  });

  it("Enter on a folder row opens it and the focus goes to the new rows; Backspace comes back the same way", async () => {
    const user = userEvent.setup();
    await shown();
    rowOf("backup").focus();
    await user.keyboard("{Enter}");
    const inside = await nthCall(bridge, "list_nas_dir", 2);
    expect(inside.args).toEqual({ query: query({ path: "backup" }) });
    inside.ok(listing("backup", [entry("backup/x.txt"), entry("backup/y.txt")]));
    await screen.findByText("x.txt");
    await waitFor(() => expect(rowOf("x.txt")).toHaveFocus());
    // Backspace on a button is the button's.
    button("Refresh").focus();
    await user.keyboard("{Backspace}");
    await settle();
    expect(bridge.of("list_nas_dir")).toHaveLength(2);
    rowOf("x.txt").focus();
    await user.keyboard("{Backspace}");
    (await nthCall(bridge, "list_nas_dir", 3)).ok(ROOT);
    await screen.findByText("photo");
    await waitFor(() => expect(rowOf("photo")).toHaveFocus());
  });

  it.each([
    ["Shift+F10", "{Shift>}{F10}{/Shift}"],
    ["the context-menu key", "{ContextMenu}"],
  ])("%s opens the row menu with the focus in it; arrows move, Escape and Tab return to the row", async (_what, keys) => {
    const user = userEvent.setup();
    await shown();
    fireEvent.click(rowOf("photo"));
    rowOf("a.txt").focus();
    await user.keyboard(keys);
    const menu = screen.getByRole("menu", { name: "Actions for a.txt" });
    const item = (name: string) => within(menu).getByRole("menuitem", { name });
    // The row the menu belongs to becomes the selection, as a right click does.
    expect(rowOf("a.txt")).toHaveAttribute("aria-selected", "true");
    expect(rowOf("photo")).toHaveAttribute("aria-selected", "false");
    expect(item("Download")).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(item("Rename")).toHaveFocus();
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(item("Download")).toHaveFocus();
    await user.keyboard("{ArrowUp}");
    expect(item("Delete")).toHaveFocus();
    await user.keyboard("{End}{Home}");
    expect(item("Download")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(rowOf("a.txt")).toHaveFocus();
    expect(rowOf("a.txt")).toHaveAttribute("aria-selected", "true");

    await user.keyboard(keys);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    await user.tab();
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(rowOf("a.txt")).toHaveFocus();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["list_nas_dir"]);
  });

  it("a rename by keyboard alone: the menu's Rename, a new name, and the focus on the renamed row", async () => {
    const user = userEvent.setup();
    await shown();
    const grid = screen.getByRole("grid");
    rowOf("photo").focus();
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}{Shift>}{F10}{/Shift}{ArrowDown}{Enter}");
    const field = screen.getByLabelText("Rename");
    expect(field).toHaveFocus();
    expect(field).toHaveValue("a.txt");
    await user.keyboard("{Control>}a{/Control}c.txt{Enter}");
    const rename = await nthCall(bridge, "rename_nas_entry");
    expect(rename.args).toEqual({ query: query(), path: "a.txt", newName: "c.txt" });
    rename.ok(listing("", [entry("photo", true), entry("backup", true), entry("b.txt"), entry("c.txt")]));
    await within(grid).findByText("c.txt");
    await waitFor(() => expect(rowOf("c.txt")).toHaveFocus());
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["Renamed to c.txt."]);

    // Escape in the field gives the focus back to its row.
    await user.keyboard("{F2}");
    expect(screen.getByLabelText("Rename")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByLabelText("Rename")).not.toBeInTheDocument();
    expect(rowOf("c.txt")).toHaveFocus();
    expect(bridge.of("rename_nas_entry")).toHaveLength(1);
  });
});
