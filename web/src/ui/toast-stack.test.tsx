import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { ToastStack } from "./toast-stack";
import { TOAST_MS, showToast, toastStore } from "./toast-store";

describe("ToastStack", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    vi.useFakeTimers();
  });
  afterEach(() => {
    act(() => toastStore.getState().reset());
    vi.useRealTimers();
  });

  it("renders nothing without toasts", () => {
    const { container } = render(<ToastStack />);
    expect(container).toBeEmptyDOMElement();
  });

  it("shows the visible toasts oldest first as status messages, and dismisses on request", () => {
    render(<ToastStack />);
    act(() => {
      for (const m of ["one", "two", "three", "four"]) showToast(m);
    });
    expect(screen.getAllByRole("status").map((n) => n.textContent)).toEqual(["one", "two", "three"].map((m) => expect.stringContaining(m)));
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[0]);
    expect(screen.getAllByRole("status").map((n) => n.textContent)).toEqual(["two", "three", "four"].map((m) => expect.stringContaining(m)));
  });

  it("holds a toast under the pointer", () => {
    render(<ToastStack />);
    act(() => void showToast("hover me"));
    const toast = screen.getByRole("status");
    fireEvent.pointerEnter(toast);
    act(() => vi.advanceTimersByTime(3 * TOAST_MS));
    expect(screen.getByRole("status")).toHaveTextContent("hover me");
    fireEvent.pointerLeave(toast);
    act(() => vi.advanceTimersByTime(TOAST_MS));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("disables Undo while it runs and turns a failure into an alert", async () => {
    let fail!: (e: unknown) => void;
    const run = vi.fn(() => new Promise((_, reject) => (fail = reject)));
    render(<ToastStack />);
    act(() => void showToast("Ann removed", { run, undoneMessage: "Ann is back" }));
    const undo = screen.getByRole("button", { name: "Undo" });
    fireEvent.click(undo);
    expect(undo).toBeDisabled();
    fireEvent.click(undo);
    expect(run).toHaveBeenCalledTimes(1);
    await act(async () => fail("Command remove_group_member not found"));
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("The undo failed.");
    expect(alert).toHaveTextContent("Command remove_group_member not found");
    expect(screen.queryByRole("button", { name: "Undo" })).toBeNull();
  });

  it("keeps a toast's text in the language it was made in", async () => {
    render(<ToastStack />);
    act(() => void showToast(i18n.t("feedback.linkRevoked")));
    await act(async () => void (await i18n.changeLanguage("hu")));
    expect(screen.getByRole("status")).toHaveTextContent("Link revoked.");
    expect(screen.getByRole("button", { name: "Bezárás" })).toBeInTheDocument();
    await act(async () => void (await i18n.changeLanguage("en")));
  });
});
