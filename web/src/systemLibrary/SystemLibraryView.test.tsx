import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { contents, file, folder, nthCall } from "../libraries/fixtures";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { SystemLibraryView } from "./SystemLibraryView";

const record = { id: "sys", name: "My Library Template", description: "Shared starter files" };

async function ready(bridge: FakeBridge) {
  render(<SystemLibraryView />);
  expect(screen.getByRole("status", { name: "Loading…" })).toBeInTheDocument();
  await act(async () => (await nthCall(bridge, "system_library")).ok(record));
  await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [folder("Docs")], "sys")));
  await act(async () => (await nthCall(bridge, "library_history_limit")).ok(-1));
}

describe("SystemLibraryView", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("shows the library and lists it even though other libraries may not be browsable", async () => {
    await ready(bridge);
    expect(screen.getByRole("heading", { name: "My Library Template" })).toBeInTheDocument();
    expect(screen.getByText("Shared starter files")).toBeInTheDocument();
    expect(bridge.of("list_library_contents")[0].args).toEqual({ repoId: "sys", parentDir: "/" });
  });

  it("stops the batch at the first failure, keeps the names stored so far and reloads once", async () => {
    const user = userEvent.setup();
    await ready(bridge);
    await user.click(screen.getByRole("button", { name: "Docs" }));
    await act(async () => (await nthCall(bridge, "list_library_contents", 2)).ok(contents("/Docs/", [], "sys")));

    await user.click(screen.getByRole("button", { name: "Upload files" }));
    const dialog = await nthCall(bridge, "plugin:dialog|open");
    expect(dialog.args).toEqual({ options: { multiple: true } });
    await act(async () => dialog.ok(["/tmp/a.txt", "/tmp/b.txt", "/tmp/c.txt"]));

    const first = await nthCall(bridge, "upload_to_system_library");
    expect(first.args).toEqual({ localPath: "/tmp/a.txt", parentDir: "/Docs/" });
    expect(screen.getByTestId("upload-progress")).toHaveTextContent("1 / 3");
    expect(screen.getByRole("button", { name: "Upload files" })).toBeDisabled();
    await act(async () => first.ok({ name: "a (1).txt", size: 3 }));
    expect(screen.getByText("Uploaded: a (1).txt")).toBeInTheDocument();

    const second = await nthCall(bridge, "upload_to_system_library", 2);
    expect(second.args).toEqual({ localPath: "/tmp/b.txt", parentDir: "/Docs/" });
    expect(screen.getByTestId("upload-progress")).toHaveTextContent("2 / 3");
    await act(async () => second.fail({ code: "localFileUnreadable", message: "x", detail: "\"/tmp/b.txt\"" }));

    expect(bridge.of("upload_to_system_library")).toHaveLength(2);
    expect(screen.getByRole("alert")).toHaveTextContent('The chosen file cannot be read: "/tmp/b.txt"');
    expect(screen.getByText("Uploaded: a (1).txt")).toBeInTheDocument();
    expect(screen.queryByTestId("upload-progress")).toBeNull();
    const reload = await nthCall(bridge, "list_library_contents", 3);
    expect(reload.args).toEqual({ repoId: "sys", parentDir: "/Docs/" });
    await act(async () => reload.ok(contents("/Docs/", [file("a (1).txt")], "sys")));
    expect(bridge.of("list_library_contents")).toHaveLength(3);
    expect(screen.getByRole("button", { name: "Upload files" })).toBeEnabled();
  });

  it("a cancelled dialog changes nothing; a first failure reloads nothing", async () => {
    const user = userEvent.setup();
    await ready(bridge);
    await user.click(screen.getByRole("button", { name: "Upload files" }));
    await act(async () => (await nthCall(bridge, "plugin:dialog|open")).ok(["/tmp/x.bin"]));
    await act(async () =>
      (await nthCall(bridge, "upload_to_system_library")).fail({ code: "uploadFailed", message: "x", detail: "quota" }),
    );
    expect(screen.getByRole("alert")).toHaveTextContent("The upload failed: quota");

    await user.click(screen.getByRole("button", { name: "Upload files" }));
    await act(async () => (await nthCall(bridge, "plugin:dialog|open", 2)).ok(null));
    expect(screen.getByRole("alert")).toHaveTextContent("The upload failed: quota");
    expect(bridge.of("upload_to_system_library")).toHaveLength(1);
    expect(bridge.of("list_library_contents")).toHaveLength(1);
  });

  it("a failed lookup shows the error card", async () => {
    render(<SystemLibraryView />);
    await act(async () =>
      (await nthCall(bridge, "system_library")).fail({ code: "serverOperationFailed", message: "x", detail: "boom" }),
    );
    expect(screen.getByRole("alert")).toHaveTextContent("The server could not carry out the operation: boom");
    expect(bridge.of("list_library_contents")).toHaveLength(0);
  });
});
