import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { nthCall } from "../libraries/fixtures";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { HistoryLimitCard } from "./HistoryLimitCard";

async function loaded(bridge: FakeBridge, value: number) {
  const onBusyChange = vi.fn();
  render(<HistoryLimitCard repoId="r1" disabled={false} onBusyChange={onBusyChange} />);
  const call = await nthCall(bridge, "library_history_limit");
  expect(call.args).toEqual({ repoId: "r1" });
  await act(async () => call.ok(value));
  return onBusyChange;
}

const days = () => screen.getByRole("textbox", { name: "Days" });
const save = () => screen.getByRole("button", { name: "Save" });

describe("HistoryLimitCard", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it.each([
    [-1, "Keep every version", "Keep every version", ""],
    [0, "Keep no history", "Keep no history", ""],
    [30, "30 days", "Keep history for a number of days", "30"],
    [1, "1 day", "Keep history for a number of days", "1"],
  ])("a stored %i reads %j", async (value, label, radio, dayText) => {
    await loaded(bridge, value);
    expect(screen.getByTestId("history-current")).toHaveTextContent(label);
    expect(screen.getByRole("radio", { name: radio })).toBeChecked();
    expect(days()).toHaveValue(dayText);
    expect(screen.queryByText("unsaved change")).toBeNull();
  });

  it("sends 007 as 7 and shows what the server stored, not what was sent", async () => {
    const user = userEvent.setup();
    const onBusyChange = await loaded(bridge, 5);
    await user.clear(days());
    await user.type(days(), "007");
    await user.click(save());
    const call = await nthCall(bridge, "set_library_history_limit");
    expect(call.args).toEqual({ repoId: "r1", keepDays: 7 });
    expect(onBusyChange).toHaveBeenLastCalledWith(true);
    await act(async () => call.ok(60));
    expect(onBusyChange).toHaveBeenLastCalledWith(false);
    expect(screen.getByTestId("history-current")).toHaveTextContent("60 days");
    expect(days()).toHaveValue("60");
  });

  it.each(["0", "-3", "1.5", " "])("refuses %j locally", async (text) => {
    const user = userEvent.setup();
    await loaded(bridge, -1);
    await user.click(screen.getByRole("radio", { name: "Keep history for a number of days" }));
    await user.type(days(), text);
    expect(screen.getByText("unsaved change")).toBeInTheDocument();
    await user.click(save());
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The retention period must be a whole number of days, greater than zero.",
    );
    expect(bridge.of("set_library_history_limit")).toHaveLength(0);
  });

  it("asks before a rule that keeps less history, and sends nothing until confirmed", async () => {
    const user = userEvent.setup();
    await loaded(bridge, 30);
    await user.click(screen.getByRole("radio", { name: "Keep no history" }));
    await user.click(save());
    const panel = screen.getByRole("group", { name: "Keep less history?" });
    expect(bridge.of("set_library_history_limit")).toHaveLength(0);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(panel).not.toBeInTheDocument();
    expect(bridge.of("set_library_history_limit")).toHaveLength(0);

    await user.click(save());
    await user.click(screen.getByRole("button", { name: "Save the shorter rule" }));
    const call = await nthCall(bridge, "set_library_history_limit");
    expect(call.args).toEqual({ repoId: "r1", keepDays: 0 });
    await act(async () => call.ok(0));
    expect(screen.getByTestId("history-current")).toHaveTextContent("Keep no history");
  });

  it("a longer rule is saved without asking; a failed save keeps the choice", async () => {
    const user = userEvent.setup();
    await loaded(bridge, 30);
    await user.click(screen.getByRole("radio", { name: "Keep every version" }));
    await user.click(save());
    const call = await nthCall(bridge, "set_library_history_limit");
    expect(call.args).toEqual({ repoId: "r1", keepDays: -1 });
    await act(async () => call.fail({ code: "historyLimitNotApplicable", message: "x", detail: null }));
    expect(screen.getByRole("alert")).toHaveTextContent("The server refused the history rule.");
    expect(screen.getByRole("radio", { name: "Keep every version" })).toBeChecked();
    expect(screen.getByTestId("history-current")).toHaveTextContent("30 days");
  });

  it("a failed load leaves no value and no choice, so Save waits for a pick", async () => {
    render(<HistoryLimitCard repoId="r1" disabled={false} onBusyChange={() => {}} />);
    await act(async () =>
      (await nthCall(bridge, "library_history_limit")).fail({ code: "historyLimitNotApplicable", message: "x", detail: null }),
    );
    expect(screen.getByTestId("history-current")).toHaveTextContent("not known");
    expect(save()).toBeDisabled();
    expect(screen.queryByText("unsaved change")).toBeNull();
  });
});
