import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { libraryPage, makeLibrary, makeTrash, nthCall } from "./fixtures";
import { librariesStore } from "./librariesStore";
import { LibrariesView } from "./LibrariesView";

const toasts = () => toastStore.getState().toasts.map((t) => t.message);
const emptyTrashButton = () => screen.queryByRole("button", { name: "Empty the trash" });

describe("LibrariesView", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    librariesStore.getState().reset();
    toastStore.getState().reset();
    bridge = installFakeBridge({ library_history_limit: (c) => c.ok(-1) });
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("loads the remembered page and shows rows with their owner, size and status", async () => {
    librariesStore.setState({ page: 2 });
    render(<LibrariesView />);
    expect((await nthCall(bridge, "list_libraries")).args).toEqual({ page: 2, perPage: 25, orderBy: null });
    expect(screen.getByRole("status", { name: "Loading…" })).toHaveAttribute("aria-busy", "true");
    await act(async () =>
      bridge.of("list_libraries")[0].ok(
        libraryPage(
          [
            makeLibrary("a", { name: "Finance", size: 1_500_000, fileCount: 1, encrypted: true, status: "read-only" }),
            makeLibrary("b", { name: "Team", groupName: "Team", ownerName: "" }),
          ],
          2,
          true,
        ),
      ),
    );
    const rows = screen.getAllByRole("row");
    expect(rows[1]).toHaveTextContent("Finance");
    expect(rows[1]).toHaveTextContent("Encrypted");
    expect(rows[1]).toHaveTextContent("1.5 MB");
    expect(rows[1]).toHaveTextContent("1 file");
    expect(rows[1]).toHaveTextContent("Read-only");
    expect(rows[1]).toHaveTextContent("— not known");
    expect(rows[2]).toHaveTextContent("Teamgroup");
    expect(screen.getByText("Page 2")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Previous" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Next" })).toBeEnabled();
  });

  it("sorts through the server and searches with the trimmed text; blank clears", async () => {
    const user = userEvent.setup();
    render(<LibrariesView />);
    await act(async () => (await nthCall(bridge, "list_libraries")).ok(libraryPage([makeLibrary("a")], 1)));
    await user.selectOptions(screen.getByRole("combobox", { name: "Sort by" }), "file_count");
    expect((await nthCall(bridge, "list_libraries", 2)).args).toEqual({ page: 1, perPage: 25, orderBy: "file_count" });
    await act(async () => bridge.of("list_libraries")[1].ok(libraryPage([makeLibrary("a")], 1)));

    await user.selectOptions(screen.getByRole("combobox", { name: "Search" }), "owner");
    const box = screen.getByRole("searchbox", { name: "The owner's full email address" });
    await user.type(box, "  jane@x.org {Enter}");
    expect((await nthCall(bridge, "search_libraries_by_owner")).args).toEqual({ owner: "jane@x.org" });
    await act(async () => bridge.of("search_libraries_by_owner")[0].ok([]));
    expect(screen.getByText("No library matches “jane@x.org”.")).toBeInTheDocument();
    expect(screen.getByText("0 matches")).toBeInTheDocument();
    expect(screen.getByText("Sorting applies to the list, not to search results.")).toBeInTheDocument();
    expect(screen.queryByText(/^Page /)).toBeNull();

    await user.clear(box);
    await user.type(box, "   {Enter}");
    expect((await nthCall(bridge, "list_libraries", 3)).args).toEqual({ page: 1, perPage: 25, orderBy: "file_count" });
    expect(bridge.of("search_libraries_by_owner")).toHaveLength(1);
  });

  it("the trash scope hides search and sort; empty-trash appears only on a loaded, non-empty page", async () => {
    const user = userEvent.setup();
    render(<LibrariesView />);
    await act(async () => (await nthCall(bridge, "list_libraries")).ok(libraryPage([], 1)));
    await user.click(screen.getByRole("button", { name: "Deleted libraries" }));
    expect(screen.getByRole("button", { name: "Deleted libraries" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.queryByRole("combobox")).toBeNull();
    expect(emptyTrashButton()).toBeNull();
    await act(async () => (await nthCall(bridge, "list_trash_libraries")).ok(libraryPage([], 1, true)));
    expect(screen.getByText("No deleted libraries.")).toBeInTheDocument();
    expect(emptyTrashButton()).toBeNull();

    await user.click(screen.getByRole("button", { name: "Next" }));
    await act(async () =>
      (await nthCall(bridge, "list_trash_libraries", 2)).fail({ code: "network", message: "x", detail: "down" }),
    );
    expect(screen.getByRole("alert")).toHaveTextContent("The server could not be reached: down");
    expect(emptyTrashButton()).toBeNull();

    await user.click(screen.getByRole("button", { name: "Deleted libraries" }));
    await act(async () => (await nthCall(bridge, "list_trash_libraries", 3)).ok(libraryPage([makeTrash("t")], 1)));
    expect(emptyTrashButton()).toBeInTheDocument();
  });

  it("restores a trash row, reloads and confirms with a toast; a failed restore shows its error", async () => {
    const user = userEvent.setup();
    librariesStore.setState({ scope: "trash" });
    render(<LibrariesView />);
    await act(async () =>
      (await nthCall(bridge, "list_trash_libraries")).ok(libraryPage([makeTrash("t1", { name: "Old" }), makeTrash("t2")], 1)),
    );
    const row = within(screen.getAllByRole("row")[1]);
    await user.click(row.getByRole("button", { name: "Restore" }));
    expect(row.getByRole("button", { name: "Restore" })).toBeDisabled();
    expect(row.getByRole("button", { name: "Delete permanently" })).toBeDisabled();
    await act(async () =>
      (await nthCall(bridge, "restore_library")).fail({ code: "libraryNotInTrash", message: "x", detail: null }),
    );
    expect(screen.getByRole("alert")).toHaveTextContent("This library is no longer in the trash");
    expect(toasts()).toEqual([]);
    expect(bridge.of("list_trash_libraries")).toHaveLength(1);

    await user.click(row.getByRole("button", { name: "Restore" }));
    const restore = await nthCall(bridge, "restore_library", 2);
    expect(restore.args).toEqual({ repoId: "t1" });
    await act(async () => restore.ok(null));
    await act(async () => (await nthCall(bridge, "list_trash_libraries", 2)).ok(libraryPage([makeTrash("t2")], 1)));
    expect(toasts()).toEqual(["Old restored from the trash."]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("empties the trash only after the shown count is typed, and says when more pages exist", async () => {
    const user = userEvent.setup();
    librariesStore.setState({ scope: "trash" });
    render(<LibrariesView />);
    await act(async () =>
      (await nthCall(bridge, "list_trash_libraries")).ok(libraryPage([makeTrash("a"), makeTrash("b")], 1, true)),
    );
    await user.click(emptyTrashButton()!);
    const panel = within(screen.getByRole("group", { name: "Empty the trash" }));
    expect(panel.getByText("The trash holds at least 2 items — more pages exist, and the server empties all of them.")).toBeInTheDocument();
    const box = panel.getByRole("textbox");
    const confirm = panel.getByRole("button", { name: "Empty the trash" });
    await user.type(box, "02");
    expect(confirm).toBeDisabled();
    await user.clear(box);
    await user.type(box, " 2 ");
    expect(confirm).toBeEnabled();
    await user.click(confirm);
    await act(async () => (await nthCall(bridge, "empty_library_trash")).ok(null));
    expect(toasts()).toEqual(["Trash emptied."]);
    expect(await nthCall(bridge, "list_trash_libraries", 2)).toBeDefined();
  });

  it("purges a row after its exact name is typed", async () => {
    const user = userEvent.setup();
    librariesStore.setState({ scope: "trash" });
    render(<LibrariesView />);
    await act(async () =>
      (await nthCall(bridge, "list_trash_libraries")).ok(libraryPage([makeTrash("x1", { name: "Team Docs" })], 1)),
    );
    await user.click(screen.getByRole("button", { name: "Delete permanently" }));
    const panel = within(screen.getByRole("group", { name: "Permanently delete from the trash" }));
    const confirm = panel.getByRole("button", { name: "Delete permanently" });
    await user.type(panel.getByRole("textbox"), "team docs");
    expect(confirm).toBeDisabled();
    await user.clear(panel.getByRole("textbox"));
    await user.type(panel.getByRole("textbox"), "Team Docs ");
    await user.click(confirm);
    const call = await nthCall(bridge, "purge_library");
    expect(call.args).toEqual({ repoId: "x1" });
    await act(async () => call.ok(null));
    expect(toasts()).toEqual(["Team Docs permanently deleted."]);
    expect(screen.getByRole("button", { name: "Deleted libraries" })).toBeInTheDocument();
  });

  it("opens a library's detail, keeps it with the changed record and reloads the list", async () => {
    const user = userEvent.setup();
    render(<LibrariesView />);
    await act(async () => (await nthCall(bridge, "list_libraries")).ok(libraryPage([makeLibrary("a", { name: "Finance" })], 1)));
    await user.click(screen.getByRole("button", { name: "Details" }));
    expect(screen.getByRole("heading", { name: "Finance" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Lock (read-only)" }));
    await act(async () =>
      (await nthCall(bridge, "set_library_status")).ok(makeLibrary("a", { name: "Finance", status: "read-only" })),
    );
    expect(screen.getByRole("button", { name: "Unlock (writable)" })).toBeInTheDocument();
    expect(await nthCall(bridge, "list_libraries", 2)).toBeDefined();
    await user.click(screen.getByRole("button", { name: "Back to libraries" }));
    expect(screen.getByRole("heading", { name: "Libraries" })).toBeInTheDocument();
  });
});
