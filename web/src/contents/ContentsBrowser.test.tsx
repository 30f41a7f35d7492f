import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { contents, file, folder, nthCall } from "../libraries/fixtures";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { ContentsBrowser, type ContentsBrowserProps } from "./ContentsBrowser";

const toasts = () => toastStore.getState().toasts.map((t) => t.message);

function renderBrowser(props: Partial<ContentsBrowserProps> = {}) {
  const onBusyChange = vi.fn();
  const all: ContentsBrowserProps = { repoId: "r1", access: "unknown", disabled: false, onBusyChange, ...props };
  const view = render(<ContentsBrowser {...all} />);
  return { ...view, onBusyChange, rerenderWith: (p: Partial<ContentsBrowserProps>) => view.rerender(<ContentsBrowser {...all} {...p} />) };
}

describe("ContentsBrowser", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    toastStore.getState().reset();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it.each([
    ["encrypted", "The server does not reveal the contents of an encrypted library, not even to an administrator."],
    ["editionDisabled", "This server does not allow browsing library contents. The Community edition permits it only for the system library."],
  ] as const)("%s shows only its notice and sends nothing", async (access, text) => {
    renderBrowser({ access });
    expect(screen.getByText(text)).toBeInTheDocument();
    await act(async () => {});
    expect(bridge.calls).toHaveLength(0);
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it("pages 250 entries by 100 with folders first and counts the whole folder", async () => {
    const user = userEvent.setup();
    renderBrowser();
    const entries = [...Array.from({ length: 249 }, (_, i) => file(`f${String(i).padStart(3, "0")}.txt`)), folder("zz")];
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", entries)));
    const table = screen.getByRole("table");
    expect(within(table).getAllByRole("row")).toHaveLength(101);
    expect(within(table).getAllByRole("row")[1]).toHaveTextContent("zz");
    expect(screen.getByText("250 items")).toBeInTheDocument();
    expect(screen.getByTestId("contents-page")).toHaveTextContent("1 / 3");
    expect(screen.getByRole("button", { name: "Previous" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Next" }));
    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByTestId("contents-page")).toHaveTextContent("3 / 3");
    expect(within(screen.getByRole("table")).getAllByRole("row")).toHaveLength(51);
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
  });

  it("walks into a folder, deletes a file there and names it in the toast", async () => {
    const user = userEvent.setup();
    const { onBusyChange } = renderBrowser();
    expect((await nthCall(bridge, "list_library_contents")).args).toEqual({ repoId: "r1", parentDir: "/" });
    await act(async () => bridge.of("list_library_contents")[0].ok(contents("/", [folder("Docs"), file("top.txt")])));
    await user.click(screen.getByRole("button", { name: "Docs" }));
    const second = await nthCall(bridge, "list_library_contents", 2);
    expect(second.args).toEqual({ repoId: "r1", parentDir: "/Docs/" });
    await act(async () => second.ok(contents("/Docs/", [file("a.txt"), file("b.txt")])));
    expect(screen.getByRole("navigation")).toHaveTextContent("/Docs");

    await user.click(within(screen.getAllByRole("row")[1]).getByRole("button", { name: "Delete" }));
    const panel = screen.getByRole("group", { name: "Delete permanently?" });
    expect(panel).toHaveTextContent("a.txt");
    await user.click(within(panel).getByRole("button", { name: "Delete" }));
    const del = await nthCall(bridge, "delete_dirent");
    expect(del.args).toEqual({ repoId: "r1", path: "/Docs/a.txt", parentDir: "/Docs/" });
    expect(onBusyChange).toHaveBeenLastCalledWith(true);
    await act(async () => del.ok(contents("/Docs/", [file("b.txt")])));
    expect(onBusyChange).toHaveBeenLastCalledWith(false);
    expect(screen.queryByText("a.txt")).toBeNull();
    expect(toasts()).toEqual(["a.txt deleted."]);
  });

  it("a deletion whose listing then fails names the file in the toast and shows the listing's error", async () => {
    const user = userEvent.setup();
    const { onBusyChange } = renderBrowser();
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [file("a.txt"), file("b.txt")])));
    await user.click(within(screen.getAllByRole("row")[1]).getByRole("button", { name: "Delete" }));
    await user.click(within(screen.getByRole("group", { name: "Delete permanently?" })).getByRole("button", { name: "Delete" }));
    const del = await nthCall(bridge, "delete_dirent");
    await act(async () =>
      del.fail({ code: "pathNotFound", message: "a keresett fájl vagy mappa nincs meg: /", detail: "Folder / not found.", entryDeleted: true }),
    );
    expect(onBusyChange).toHaveBeenLastCalledWith(false);
    expect(toasts()).toEqual(["a.txt deleted."]);
    expect(screen.getByRole("alert")).toHaveTextContent(i18n.t("errors.pathNotFound", { detail: "Folder / not found." }));
    expect(screen.queryByText("a.txt")).toBeNull();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("a failed deletion shows its error, keeps the rows and announces nothing", async () => {
    const user = userEvent.setup();
    renderBrowser();
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [file("a.txt")])));
    await user.click(within(screen.getAllByRole("row")[1]).getByRole("button", { name: "Delete" }));
    await user.click(within(screen.getByRole("group", { name: "Delete permanently?" })).getByRole("button", { name: "Delete" }));
    await act(async () =>
      (await nthCall(bridge, "delete_dirent")).fail({ code: "pathNotFound", message: "m", detail: "File /a.txt not found." }),
    );
    expect(toasts()).toEqual([]);
    expect(screen.getByRole("alert")).toHaveTextContent(i18n.t("errors.pathNotFound", { detail: "File /a.txt not found." }));
    expect(screen.getByText("a.txt")).toBeInTheDocument();
  });

  it("drops a pending delete when the administrator walks into another folder", async () => {
    const user = userEvent.setup();
    renderBrowser();
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [folder("Docs"), file("x.txt")])));
    await user.click(within(screen.getAllByRole("row")[2]).getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("group", { name: "Delete permanently?" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Docs" }));
    await act(async () => (await nthCall(bridge, "list_library_contents", 2)).ok(contents("/Docs/", [])));
    expect(screen.queryByRole("group", { name: "Delete permanently?" })).toBeNull();
    expect(screen.getByText("This folder is empty.")).toBeInTheDocument();
    expect(bridge.of("delete_dirent")).toHaveLength(0);
  });

  it("shows only the last folder asked for when an earlier listing answers late", async () => {
    const user = userEvent.setup();
    renderBrowser();
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [folder("A"), folder("B")])));
    await user.click(screen.getByRole("button", { name: "A" }));
    await user.click(screen.getByRole("button", { name: "B" }));
    const [a, b] = [await nthCall(bridge, "list_library_contents", 2), await nthCall(bridge, "list_library_contents", 3)];
    expect(b.args.parentDir).toBe("/B/");
    await act(async () => b.ok(contents("/B/", [file("in-b.txt")])));
    await act(async () => a.ok(contents("/A/", [file("in-a.txt")])));
    expect(screen.getByText("in-b.txt")).toBeInTheDocument();
    expect(screen.queryByText("in-a.txt")).toBeNull();
  });

  it("downloads through the save dialog with a safe proposed name; cancelling sends nothing", async () => {
    const user = userEvent.setup();
    renderBrowser();
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [file("../report.pdf")])));
    await user.click(screen.getByRole("button", { name: "Download" }));
    const cancelled = await nthCall(bridge, "plugin:dialog|save");
    expect(cancelled.args).toEqual({ options: { defaultPath: "..report.pdf" } });
    await act(async () => cancelled.ok(null));
    expect(bridge.of("download_dirent_to")).toHaveLength(0);
    expect(toasts()).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Download" }));
    await act(async () => (await nthCall(bridge, "plugin:dialog|save", 2)).ok("/home/me/report.pdf"));
    const dl = await nthCall(bridge, "download_dirent_to");
    expect(dl.args).toEqual({ repoId: "r1", path: "/../report.pdf", targetPath: "/home/me/report.pdf" });
    await act(async () => dl.ok(null));
    expect(toasts()).toEqual(["Saved to /home/me/report.pdf."]);
    expect(bridge.of("list_library_contents")).toHaveLength(1);
  });

  it("a failed listing shows the error and keeps the breadcrumbs of the folder asked for", async () => {
    const user = userEvent.setup();
    renderBrowser();
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [folder("Gone")])));
    await user.click(screen.getByRole("button", { name: "Gone" }));
    await act(async () =>
      (await nthCall(bridge, "list_library_contents", 2)).fail({ code: "pathNotFound", message: "x", detail: "/Gone/" }),
    );
    expect(screen.getByRole("alert")).toHaveTextContent("The file or folder was not found: /Gone/.");
    expect(screen.queryByRole("table")).toBeNull();
    await user.click(screen.getByRole("button", { name: "/" }));
    expect((await nthCall(bridge, "list_library_contents", 3)).args.parentDir).toBe("/");
  });

  it("reloads the requested folder when the reload signal changes, and disables actions while disabled", async () => {
    const { rerenderWith } = renderBrowser({ reloadSignal: 0 });
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [folder("D"), file("x")])));
    rerenderWith({ reloadSignal: 0, disabled: true });
    expect(screen.getByRole("button", { name: "D" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Download" })).toBeDisabled();
    expect(bridge.of("list_library_contents")).toHaveLength(1);
    rerenderWith({ reloadSignal: 1 });
    expect((await nthCall(bridge, "list_library_contents", 2)).args).toEqual({ repoId: "r1", parentDir: "/" });
  });
});
