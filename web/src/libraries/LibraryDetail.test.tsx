import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { sessionStore } from "../session/sessionStore";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { contents, file, makeLibrary, nthCall } from "./fixtures";
import { LibraryDetail } from "./LibraryDetail";
import type { Library } from "./api";

const toasts = () => toastStore.getState().toasts.map((t) => t.message);

function connect(edition: string, serverVersion = "12.0.4") {
  sessionStore.setState({
    phase: {
      kind: "connected",
      session: {
        profileId: "p",
        profileName: "p",
        baseUrl: "https://x",
        username: "a",
        canonicalEmail: "a@x",
        serverVersion,
        edition,
        features: [],
      },
    },
  });
}

function renderDetail(library: Library) {
  const props = { onBack: vi.fn(), onChanged: vi.fn(), onDeleted: vi.fn() };
  const view = render(<LibraryDetail library={library} {...props} />);
  return { ...view, ...props };
}

const actions = () => within(screen.getByRole("group", { name: "Library actions" }));

describe("LibraryDetail", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    toastStore.getState().reset();
    connect("pro");
    bridge = installFakeBridge({ library_history_limit: (c) => c.ok(-1) });
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
    sessionStore.setState({ phase: { kind: "idle" } });
  });

  it("shows the record's details and the share-table card in its place", async () => {
    renderDetail(makeLibrary("abc-123", { name: "Team <b>docs</b>", encrypted: true, lastModified: null }));
    expect(screen.getByRole("heading", { name: "Team <b>docs</b>" })).toBeInTheDocument();
    expect(document.querySelector("b")).toBeNull();
    expect(screen.getByText("abc-123")).toBeInTheDocument();
    expect(screen.getByTestId("library-shares")).toHaveTextContent("Access");
    expect(
      screen.getByText("The server does not reveal the contents of an encrypted library, not even to an administrator."),
    ).toBeInTheDocument();
    await act(async () => {});
    expect(bridge.of("list_library_contents")).toHaveLength(0);
  });

  it("a Community edition server gets the edition notice and no listing request", async () => {
    connect("ce");
    renderDetail(makeLibrary("a"));
    expect(screen.getByText(/Community edition permits it only for the system library/)).toBeInTheDocument();
    await act(async () => {});
    expect(bridge.of("list_library_contents")).toHaveLength(0);
  });

  it.each([
    ["normal", "Lock (read-only)", "read-only", "The library is now read-only."],
    ["read-only", "Unlock (writable)", "normal", "The library is writable again."],
  ] as const)("a %s library toggles with %s", async (status, label, sent, toast) => {
    const user = userEvent.setup();
    const { onChanged } = renderDetail(makeLibrary("a", { status }));
    await user.click(actions().getByRole("button", { name: label }));
    expect(actions().getByRole("button", { name: "Rename" })).toBeDisabled();
    const call = await nthCall(bridge, "set_library_status");
    expect(call.args).toEqual({ repoId: "a", status: sent });
    const updated = makeLibrary("a", { status: sent });
    await act(async () => call.ok(updated));
    expect(onChanged).toHaveBeenCalledWith(updated);
    expect(toasts()).toEqual([toast]);
    expect(actions().getByRole("button", { name: "Rename" })).toBeEnabled();
  });

  it("a failed status change shows its error line and changes nothing", async () => {
    const user = userEvent.setup();
    const { onChanged } = renderDetail(makeLibrary("a"));
    await user.click(actions().getByRole("button", { name: "Lock (read-only)" }));
    await act(async () =>
      (await nthCall(bridge, "set_library_status")).fail({ code: "libraryNotFound", message: "x", detail: null }),
    );
    expect(screen.getByRole("alert")).toHaveTextContent("This library does not exist on the server.");
    expect(onChanged).not.toHaveBeenCalled();
  });

  it("renames with the text as typed once it differs, and reports the returned record", async () => {
    const user = userEvent.setup();
    const { onChanged } = renderDetail(makeLibrary("a", { name: "Docs" }));
    await user.click(actions().getByRole("button", { name: "Rename" }));
    const panel = within(screen.getByRole("group", { name: "Rename library" }));
    const box = panel.getByRole("textbox", { name: "New name" });
    expect(box).toHaveValue("Docs");
    expect(panel.getByRole("button", { name: "Save" })).toBeDisabled();
    expect(actions().getByRole("button", { name: "Delete" })).toBeDisabled();
    await user.clear(box);
    await user.type(box, "   ");
    expect(panel.getByRole("button", { name: "Save" })).toBeDisabled();
    await user.clear(box);
    await user.type(box, " Docs {Enter}");
    const call = await nthCall(bridge, "rename_library");
    expect(call.args).toEqual({ repoId: "a", newName: " Docs " });
    await act(async () => call.fail({ code: "libraryNameReserved", message: "x", detail: null }));
    expect(panel.getByRole("alert")).toHaveTextContent("The library name cannot be “..”.");
    expect(box).toHaveValue(" Docs ");
    await user.click(panel.getByRole("button", { name: "Save" }));
    const updated = makeLibrary("a", { name: "Docs" });
    await act(async () => (await nthCall(bridge, "rename_library", 2)).ok(updated));
    expect(screen.queryByRole("group", { name: "Rename library" })).toBeNull();
    expect(toasts()).toEqual(["Renamed to Docs."]);
    expect(onChanged).toHaveBeenCalledWith(updated);
  });

  it("transfers without keeping shares unless the box is ticked", async () => {
    const user = userEvent.setup();
    const { onChanged } = renderDetail(makeLibrary("a"));
    await user.click(actions().getByRole("button", { name: "Transfer ownership" }));
    const panel = within(screen.getByRole("group", { name: "Transfer ownership" }));
    expect(panel.getByRole("button", { name: "Transfer" })).toBeDisabled();
    expect(panel.getByRole("checkbox", { name: "Keep the existing shares" })).not.toBeChecked();
    await user.type(panel.getByRole("textbox", { name: "New owner's email address" }), " new@x.org");
    await user.click(panel.getByRole("button", { name: "Transfer" }));
    const call = await nthCall(bridge, "transfer_library");
    expect(call.args).toEqual({ repoId: "a", newOwner: " new@x.org", reshare: false });
    await act(async () => call.ok(makeLibrary("a", { owner: "new@x.org", ownerName: "New Owner" })));
    expect(toasts()).toEqual(["New Owner is the new owner."]);
    expect(onChanged).toHaveBeenCalledTimes(1);

    await user.click(actions().getByRole("button", { name: "Transfer ownership" }));
    const again = within(screen.getByRole("group", { name: "Transfer ownership" }));
    await user.type(again.getByRole("textbox", { name: "New owner's email address" }), "7@seafile_group");
    await user.click(again.getByRole("checkbox", { name: "Keep the existing shares" }));
    await user.click(again.getByRole("button", { name: "Transfer" }));
    expect((await nthCall(bridge, "transfer_library", 2)).args).toEqual({
      repoId: "a",
      newOwner: "7@seafile_group",
      reshare: true,
    });
  });

  it.each(["11.0.3", "11", "10.0.1"])("on Seafile %s the box is checked and locked, says shares stay, and reshare is still sent", async (version) => {
    connect("pro", version);
    const user = userEvent.setup();
    renderDetail(makeLibrary("a"));
    await user.click(actions().getByRole("button", { name: "Transfer ownership" }));
    const panel = within(screen.getByRole("group", { name: "Transfer ownership" }));
    const box = panel.getByRole("checkbox", { name: "Keep the existing shares" });
    expect(box).toBeChecked();
    expect(box).toBeDisabled();
    expect(box).toHaveAccessibleDescription(
      `This server (Seafile ${version}) keeps the existing shares on every transfer, whatever is chosen: the library's shares to users, and its shares to groups the new owner is a member of.`,
    );
    expect(panel.queryByText(/DROPS/)).toBeNull();
    await user.type(panel.getByRole("textbox", { name: "New owner's email address" }), "new@x.org");
    await user.click(panel.getByRole("button", { name: "Transfer" }));
    expect((await nthCall(bridge, "transfer_library")).args).toEqual({ repoId: "a", newOwner: "new@x.org", reshare: true });
  });

  it.each(["12.0.0", "13.1.2", ""])("on a server %j the box is free and warns that shares are dropped", async (version) => {
    connect("pro", version);
    const user = userEvent.setup();
    renderDetail(makeLibrary("a"));
    await user.click(actions().getByRole("button", { name: "Transfer ownership" }));
    const box = within(screen.getByRole("group", { name: "Transfer ownership" })).getByRole("checkbox", {
      name: "Keep the existing shares",
    });
    expect(box).not.toBeChecked();
    expect(box).toBeEnabled();
    expect(box).toHaveAccessibleDescription(expect.stringContaining("the server DROPS the library's existing shares"));
  });

  it.each([
    ["en", "Transfer ownership", "New owner's email address"],
    ["hu", "Tulajdonos átadása", "Az új tulajdonos e-mail címe"],
    ["ro", "Transferă proprietatea", "Adresa de e-mail a noului proprietar"],
  ])("%s: the owner field takes addresses and its hint shows the group address as code", async (lng, title, field) => {
    await i18n.changeLanguage(lng);
    const user = userEvent.setup();
    renderDetail(makeLibrary("a"));
    await user.click(within(screen.getByRole("group", { name: i18n.t("libraries.detailActions") })).getByRole("button", { name: title }));
    const panel = within(screen.getByRole("group", { name: title }));
    const owner = panel.getByRole("textbox", { name: field });
    expect(owner).toHaveAttribute("inputmode", "email");
    const hint = document.getElementById(owner.getAttribute("aria-describedby")!)!;
    expect(hint.textContent).not.toContain("`");
    expect([...hint.querySelectorAll("code")].map((c) => c.textContent)).toEqual(["id@seafile_group"]);
  });

  it("moves to the trash after its panel and tells the host", async () => {
    const user = userEvent.setup();
    const { onDeleted } = renderDetail(makeLibrary("a", { name: "Old stuff" }));
    await user.click(actions().getByRole("button", { name: "Delete" }));
    const panel = within(screen.getByRole("group", { name: "Delete library" }));
    await user.click(panel.getByRole("button", { name: "Move to trash" }));
    const call = await nthCall(bridge, "delete_library");
    expect(call.args).toEqual({ repoId: "a" });
    await act(async () => call.ok(null));
    expect(onDeleted).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual(["Old stuff moved to the trash."]);
  });

  it("a running contents action disables the header and the history card", async () => {
    const user = userEvent.setup();
    renderDetail(makeLibrary("a"));
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [file("x.pdf")], "a")));
    await user.click(screen.getByRole("button", { name: "Download" }));
    await nthCall(bridge, "plugin:dialog|save");
    for (const name of ["Rename", "Lock (read-only)", "Transfer ownership", "Delete"]) {
      expect(actions().getByRole("button", { name })).toBeDisabled();
    }
    expect(screen.getByRole("radio", { name: "Keep every version" })).toBeDisabled();
    await act(async () => bridge.of("plugin:dialog|save")[0].ok(null));
    expect(actions().getByRole("button", { name: "Rename" })).toBeEnabled();
    expect(screen.getByRole("radio", { name: "Keep every version" })).toBeEnabled();
  });

  it("an open panel disables the contents browser", async () => {
    const user = userEvent.setup();
    renderDetail(makeLibrary("a"));
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [file("x.pdf")], "a")));
    await user.click(actions().getByRole("button", { name: "Rename" }));
    expect(screen.getByRole("button", { name: "Download" })).toBeDisabled();
  });
});
