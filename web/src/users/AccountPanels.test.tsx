import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { sessionStore, type SessionInfo } from "../session/sessionStore";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { DeleteUserPanel, ResetPasswordPanel } from "./AccountPanels";
import { makeUser, nthCall } from "./fixtures";

const session: SessionInfo = {
  profileId: "p1",
  profileName: "Head office",
  baseUrl: "https://files.example.com",
  username: "me",
  canonicalEmail: " Me@X.org ",
  serverVersion: "11.0.5",
  edition: "community",
  features: [],
};

let bridge: FakeBridge;
beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge();
  sessionStore.setState({ phase: { kind: "connected", session } });
});
afterEach(() => {
  delete window.__PALVORIA_IPC__;
});

describe("DeleteUserPanel", () => {
  function open(user = makeUser("a@b", { contactEmail: "contact@b" })) {
    const props = { onDone: vi.fn(), onCancel: vi.fn(), onDeactivateInstead: vi.fn() };
    render(<DeleteUserPanel user={user} {...props} />);
    return props;
  }

  it.each([
    ["contact@b", false],
    ["a@b.", false],
    [" A@B ", true],
    ["a@b", true],
  ])("typing %j enables the delete: %s", async (typed, enabled) => {
    open();
    await userEvent.type(screen.getByLabelText("To confirm, type the user's login identifier:"), typed);
    expect(screen.getByRole("button", { name: "Delete permanently" })).toHaveProperty("disabled", !enabled);
  });

  it("shows the shown address and the login identifier, and offers deactivation for an active account", async () => {
    const props = open();
    expect(screen.getByText("Email address")).toBeInTheDocument();
    expect(screen.getByText("contact@b")).toBeInTheDocument();
    expect(screen.getByText("Login identifier")).toBeInTheDocument();
    expect(screen.getByText(/choose deactivation instead/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Deactivate" }));
    expect(props.onDeactivateInstead).toHaveBeenCalledOnce();
  });

  it("an inactive account with no contact address asks for the e-mail and offers no deactivation", () => {
    open(makeUser("a@b", { isActive: false }));
    expect(screen.getByLabelText("To confirm, type the user's email address:")).toBeInTheDocument();
    expect(screen.queryByText("Email address")).toBeNull();
    expect(screen.queryByRole("button", { name: "Deactivate" })).toBeNull();
    expect(screen.queryByText(/choose deactivation instead/)).toBeNull();
  });

  it("sends the delete and shows a failure on its line", async () => {
    const props = open();
    await userEvent.type(screen.getByRole("textbox"), "a@b");
    await userEvent.click(screen.getByRole("button", { name: "Delete permanently" }));
    const call = await nthCall(bridge, "delete_user");
    expect(call.args).toEqual({ email: "a@b" });
    call.fail({ code: "userNotFound", message: "x", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent(i18n.t("errors.userNotFound"));
    expect(props.onDone).not.toHaveBeenCalled();
  });
});

describe("ResetPasswordPanel", () => {
  function open(user = makeUser("u@x.org", { contactEmail: "mail@x.org" })) {
    const onClose = vi.fn();
    render(<ResetPasswordPanel user={user} onClose={onClose} />);
    return onClose;
  }

  it("asks the signed-in administrator to type their own login address first", async () => {
    open(makeUser("me@x.org"));
    expect(screen.getByText(/This is your own account/)).toBeInTheDocument();
    const cont = screen.getByRole("button", { name: "Continue" });
    await userEvent.type(screen.getByLabelText("To confirm, type your account's email address:"), "someone@x.org");
    expect(cont).toBeDisabled();
    await userEvent.clear(screen.getByRole("textbox"));
    await userEvent.type(screen.getByRole("textbox"), "  ME@x.org ");
    await userEvent.click(cont);
    expect(screen.getByText("How do you want to reset the password?")).toBeInTheDocument();
  });

  it("opens at the choice of method for another account", () => {
    open();
    expect(screen.queryByText(/This is your own account/)).toBeNull();
    expect(screen.getByText(/The reset link will go to mail@x.org\./)).toBeInTheDocument();
  });

  it("offers no link without a contact address", () => {
    open(makeUser("u@x.org", { contactEmail: "  " }));
    expect(screen.getByText(/has no contact email address on file/)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Send link" })).toBeNull();
  });

  it("a link request that answers a new password shows it once with the fallback notice; a failed copy says so", async () => {
    const onClose = open();
    const user = userEvent.setup();
    const writeText = vi.fn().mockRejectedValue(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await user.click(screen.getByRole("button", { name: "Send link" }));
    const call = await nthCall(bridge, "reset_user_password");
    expect(call.args).toEqual({ email: "u@x.org" });
    call.ok({ kind: "newPassword", password: "Xy7-secret" });
    expect(await screen.findByTestId("new-password")).toHaveTextContent("Xy7-secret");
    expect(screen.getByText(/could not send a link/)).toBeInTheDocument();
    expect(screen.getByText(/only time this password will be shown/)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Copy" }));
    expect(writeText).toHaveBeenCalledWith("Xy7-secret");
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Copying to the clipboard failed. Select the password above and copy it manually.",
    );
    expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();
    writeText.mockResolvedValue(undefined);
    await user.click(screen.getByRole("button", { name: "Copy" }));
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("an e-mailed link shows the server's tip as it came", async () => {
    open();
    await userEvent.click(screen.getByRole("button", { name: "Send link" }));
    (await nthCall(bridge, "reset_user_password")).ok({ kind: "emailedLink", tip: "Reset link sent to m***@x.org." });
    expect(await screen.findByText("Reset link sent")).toBeInTheDocument();
    expect(screen.getByText("Reset link sent to m***@x.org.")).toBeInTheDocument();
  });

  it("the manual method needs two equal, non-empty passwords", async () => {
    open();
    await userEvent.click(screen.getByRole("button", { name: "Set a password" }));
    const save = screen.getByRole("button", { name: "Save password" });
    await userEvent.type(screen.getByLabelText("New password"), "abc");
    expect(screen.queryByText("The two fields don't match.")).toBeNull();
    expect(save).toBeDisabled();
    await userEvent.type(screen.getByLabelText("Repeat new password"), "abd");
    expect(screen.getByText("The two fields don't match.")).toBeInTheDocument();
    expect(save).toBeDisabled();
    await userEvent.clear(screen.getByLabelText("Repeat new password"));
    await userEvent.type(screen.getByLabelText("Repeat new password"), "abc");
    expect(screen.queryByText("The two fields don't match.")).toBeNull();
    await userEvent.click(save);
    const call = await nthCall(bridge, "set_user_password");
    expect(call.args).toEqual({ email: "u@x.org", password: "abc" });
    call.fail({ code: "weakPassword", message: "x", detail: "too short" });
    expect(await screen.findByRole("alert")).toHaveTextContent("too short");
    expect(screen.getByLabelText("New password")).toHaveValue("abc");
    await userEvent.click(save);
    (await nthCall(bridge, "set_user_password", 2)).ok(null);
    expect(await screen.findByText("Password changed")).toBeInTheDocument();
  });
});
