import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { makeUser, nthCall } from "./fixtures";
import { UserForm } from "./UserForm";

const QUOTA = "Quota (MB, leave empty for no individual quota)";

describe("UserForm", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    toastStore.getState().reset();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  function edit(quotaTotal: number | null, name = "Ann") {
    const onDone = vi.fn();
    render(<UserForm initial={makeUser("ann@x.org", { name, quotaTotal })} onDone={onDone} onCancel={vi.fn()} />);
    return onDone;
  }

  it.each([
    [1_000_000_000, "1000"],
    [1_400_000, "1"],
    [null, ""],
  ])("a stored quota of %j bytes starts as %j megabytes", (bytes, text) => {
    edit(bytes);
    expect(screen.getByLabelText(QUOTA)).toHaveValue(text);
    expect(screen.getByLabelText("Login identifier")).toBeDisabled();
    expect(screen.getByLabelText("Login identifier")).toHaveValue("ann@x.org");
    expect(screen.queryByLabelText("Password")).toBeNull();
  });

  it.each([
    ["untouched", null, { name: "Ann" }],
    ["the same number with blanks", "{Backspace>10} 1000 ", { name: "Ann" }],
    ["cleared", "{Backspace>10}", { name: "Ann", quotaTotalMb: null }],
    ["a new number", "{Backspace>10}2500", { name: "Ann", quotaTotalMb: 2500 }],
  ])("edit with the quota %s sends %j", async (_, typed, input) => {
    const onDone = edit(1_000_000_000);
    if (typed !== null) await userEvent.type(screen.getByLabelText(QUOTA), typed);
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    const call = await nthCall(bridge, "update_user");
    expect(call.args).toEqual({ email: "ann@x.org", input });
    call.ok(makeUser("ann@x.org"));
    await vi.waitFor(() => expect(onDone).toHaveBeenCalledOnce());
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["Changes saved."]);
  });

  it("edit always sends the name, an emptied one as empty text", async () => {
    edit(null);
    await userEvent.clear(screen.getByLabelText("Name"));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect((await nthCall(bridge, "update_user")).args).toEqual({ email: "ann@x.org", input: { name: "" } });
  });

  it.each(["1.5", "-1", "1e3", "10 MB", "12345678901234567"])("refuses the quota %j and sends nothing", async (text) => {
    edit(null);
    await userEvent.type(screen.getByLabelText(QUOTA), text);
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The quota must be a whole, non-negative number of megabytes, or left empty.",
    );
    expect(bridge.calls).toHaveLength(0);
  });

  it("a failed save shows the mapped text and keeps the fields", async () => {
    edit(null);
    await userEvent.type(screen.getByLabelText(QUOTA), "2000000000");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    (await nthCall(bridge, "update_user")).fail({ code: "userNotFound", message: "x", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent(i18n.t("errors.userNotFound"));
    expect(screen.getByLabelText(QUOTA)).toHaveValue("2000000000");
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
  });

  function create() {
    const onDone = vi.fn();
    render(<UserForm onDone={onDone} onCancel={vi.fn()} />);
    return onDone;
  }

  it("create sends only what was filled in", async () => {
    const onDone = create();
    expect(screen.getByRole("heading", { name: "Create new user" })).toBeInTheDocument();
    await userEvent.type(screen.getByLabelText("Email"), "new@x.org");
    await userEvent.type(screen.getByLabelText("Password"), "s3cret");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    const call = await nthCall(bridge, "create_user");
    expect(call.args).toEqual({ input: { email: "new@x.org", password: "s3cret", isStaff: false } });
    call.ok(makeUser("new@x.org"));
    await vi.waitFor(() => expect(onDone).toHaveBeenCalledOnce());
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["new@x.org created."]);
  });

  it.each(["józsef@example.hu", "user@bücher.de"])("create takes %s, which a browser e-mail field refuses", async (address) => {
    create();
    const field = screen.getByLabelText("Email");
    expect(field).toHaveAttribute("type", "text");
    expect(field).toHaveAttribute("inputmode", "email");
    expect(field).toBeRequired();
    await userEvent.type(field, address);
    await userEvent.type(screen.getByLabelText("Password"), "s3cret");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    const call = await nthCall(bridge, "create_user");
    expect(call.args).toEqual({ input: { email: address, password: "s3cret", isStaff: false } });
  });

  it("create as administrator asks first; cancel keeps the form and sends nothing, confirm saves", async () => {
    create();
    await userEvent.type(screen.getByLabelText("Email"), "boss@x.org");
    await userEvent.type(screen.getByLabelText("Password"), "pw");
    await userEvent.type(screen.getByLabelText("Name"), "Big Boss");
    await userEvent.type(screen.getByLabelText(QUOTA), "500");
    await userEvent.click(screen.getByLabelText("Administrator"));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByText(/^Big Boss will see and be able to delete/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(bridge.calls).toHaveLength(0);
    expect(screen.getByLabelText("Name")).toHaveValue("Big Boss");
    expect(screen.getByLabelText("Administrator")).toBeChecked();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await userEvent.click(screen.getByRole("button", { name: "Grant admin rights" }));
    expect((await nthCall(bridge, "create_user")).args).toEqual({
      input: { email: "boss@x.org", password: "pw", isStaff: true, name: "Big Boss", quotaTotalMb: 500 },
    });
  });

  it("the grant question names the e-mail when no name is typed", async () => {
    create();
    await userEvent.type(screen.getByLabelText("Email"), "boss@x.org");
    await userEvent.type(screen.getByLabelText("Password"), "pw");
    await userEvent.click(screen.getByLabelText("Administrator"));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByText(/^boss@x.org will see/)).toBeInTheDocument();
  });
});
