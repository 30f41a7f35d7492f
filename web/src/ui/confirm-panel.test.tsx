import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Trash2 } from "lucide-react";
import { describe, expect, it, vi } from "vitest";
import { ConfirmPanel, type ConfirmPanelProps } from "./confirm-panel";

function renderPanel(props: Partial<ConfirmPanelProps> = {}, onOuterKey = vi.fn()) {
  const handlers = { onConfirm: vi.fn(), onCancel: vi.fn() };
  render(
    <div onKeyDown={(e) => onOuterKey(e.key)}>
      <ConfirmPanel
        icon={<Trash2 />}
        title="Delete backup?"
        message="It cannot be undone."
        confirmLabel="Delete"
        cancelLabel="Cancel"
        {...handlers}
        {...props}
      />
    </div>,
  );
  return { ...handlers, onOuterKey };
}

describe("ConfirmPanel", () => {
  it("is a group labelled by its title with focus on cancel", () => {
    renderPanel({ extra: "Three files are shared." });
    const group = screen.getByRole("group", { name: "Delete backup?" });
    expect(within(group).getByRole("heading", { name: "Delete backup?" })).toBeInTheDocument();
    expect(group).toHaveTextContent("It cannot be undone.");
    expect(group).toHaveTextContent("Three files are shared.");
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
  });

  it("confirms and cancels through its buttons, never closing itself", async () => {
    const user = userEvent.setup();
    const { onConfirm, onCancel } = renderPanel();
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("group")).toBeInTheDocument();
  });

  it("cancels on Escape; neither Escape nor Enter on its buttons reaches enclosing handlers", async () => {
    const user = userEvent.setup();
    const { onCancel, onConfirm, onOuterKey } = renderPanel();
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onOuterKey).not.toHaveBeenCalled();
    // Enter still presses the focused button.
    await user.keyboard("{Enter}");
    expect(onCancel).toHaveBeenCalledTimes(2);
    screen.getByRole("button", { name: "Delete" }).focus();
    await user.keyboard("{Enter}");
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onOuterKey).not.toHaveBeenCalled();
    // Other keys are not the panel's.
    fireEvent.keyDown(screen.getByRole("button", { name: "Cancel" }), { key: "Tab" });
    expect(onOuterKey).toHaveBeenCalledWith("Tab");
  });

  it("ignores Escape and clicks while busy", async () => {
    const user = userEvent.setup();
    const { onConfirm, onCancel } = renderPanel({ busy: true });
    fireEvent.keyDown(screen.getByRole("group"), { key: "Escape" });
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Delete" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onCancel).not.toHaveBeenCalled();
  });

  it("without a message shows the title, the extra line and the buttons", () => {
    renderPanel({ message: undefined, extra: "Only the extra line." });
    const group = screen.getByRole("group");
    expect(group.textContent).toBe("Delete backup?Only the extra line.DeleteCancel");
  });
});
