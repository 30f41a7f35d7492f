import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import type { BulkRunSummary, BulkStepRecord } from "./api";
import { BulkRunLog } from "./BulkRunLog";
import { createRunLogStore, pageCount, shownStepStatuses } from "./runLogStore";

function run(id: number, overrides: Partial<BulkRunSummary> = {}): BulkRunSummary {
  return {
    id,
    kind: "offboarding",
    targetEmail: `t${id}@x.org`,
    targetLabel: `Target ${id}`,
    startedAt: "2026-05-01T10:00:00+00:00",
    finishedAt: "2026-05-01T10:01:00+00:00",
    status: "completed",
    stepTotal: 3,
    stepFailed: 0,
    ...overrides,
  };
}

describe("BulkRunLog", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  const prev = () => screen.getByRole("button", { name: "Previous" });
  const next = () => screen.getByRole("button", { name: "Next" });

  it("an empty log shows the empty state with page 1 of 1 and both paging buttons disabled", async () => {
    render(<BulkRunLog />);
    expect(screen.getByLabelText("Loading…")).toHaveAttribute("aria-busy", "true");
    expect(prev()).toBeDisabled();
    expect(next()).toBeDisabled();
    const call = await nthCall(bridge, "list_bulk_runs");
    expect(call.args).toEqual({ page: 1, perPage: 10 });
    call.ok({ runs: [], totalCount: 0 });
    expect(await screen.findByText("No bulk runs yet.")).toBeInTheDocument();
    expect(screen.getByText("Page 1 of 1")).toBeInTheDocument();
    expect(prev()).toBeDisabled();
    expect(next()).toBeDisabled();
    expect(screen.getByText("Entries cannot be deleted from the app.")).toBeInTheDocument();
  });

  it("pages through eleven runs and shows the labels, counts and unknown texts as they are", async () => {
    render(<BulkRunLog />);
    const runs = [
      run(11, { stepTotal: 5, stepFailed: 2, status: "completedWithFailures" }),
      run(10, { kind: "migration", status: "paused", startedAt: "not a time" }),
      ...Array.from({ length: 8 }, (_, i) => run(9 - i)),
    ];
    (await nthCall(bridge, "list_bulk_runs")).ok({ runs, totalCount: 11 });
    const rows = await screen.findAllByRole("row");
    // The last column holds only buttons; its header still has a name for screen readers.
    expect(within(rows[0]).getAllByRole("columnheader").at(-1)).toHaveAccessibleName("Actions");
    const first = within(rows[1]);
    expect(first.getByText("Offboarding")).toBeInTheDocument();
    expect(first.getByText("Completed with failures")).toHaveClass("text-status-error");
    expect(rows[1]).toHaveTextContent("5 steps / 2 steps failed");
    const second = within(rows[2]);
    expect(second.getByText("migration")).toBeInTheDocument();
    expect(second.getByText("paused")).toBeInTheDocument();
    expect(second.getByText("—")).toBeInTheDocument();
    expect(rows[2]).toHaveTextContent("3 steps");
    expect(rows[2]).not.toHaveTextContent("failed");
    expect(screen.getByText("Page 1 of 2")).toBeInTheDocument();
    await userEvent.click(next());
    const page2 = await nthCall(bridge, "list_bulk_runs", 2);
    expect(page2.args).toEqual({ page: 2, perPage: 10 });
    expect(prev()).toBeDisabled();
    page2.ok({ runs: [run(1, { status: "interrupted" })], totalCount: 11 });
    expect(await screen.findByText("Interrupted")).toBeInTheDocument();
    expect(screen.getByText("Page 2 of 2")).toBeInTheDocument();
    expect(next()).toBeDisabled();
  });

  it("the store applies only the latest page request's reply", async () => {
    const store = createRunLogStore();
    void store.getState().loadPage(2);
    void store.getState().loadPage(3);
    const [two, three] = [await nthCall(bridge, "list_bulk_runs", 1), await nthCall(bridge, "list_bulk_runs", 2)];
    three.ok({ runs: [run(3)], totalCount: 25 });
    await waitFor(() => expect(store.getState().loading).toBe(false));
    two.ok({ runs: [run(2)], totalCount: 25 });
    await new Promise((r) => setTimeout(r, 20));
    expect(store.getState()).toMatchObject({ page: 3, reply: { runs: [run(3)] }, error: null });
    expect(pageCount(store.getState().reply)).toBe(3);
    expect(pageCount(null)).toBe(1);
  });

  it("fetches a run's steps once, shows them with their errors, and keeps a failed fetch", async () => {
    render(<BulkRunLog />);
    (await nthCall(bridge, "list_bulk_runs")).ok({ runs: [run(7), run(6)], totalCount: 2 });
    const [open7, open6] = await screen.findAllByRole("button", { name: "Details" });
    await userEvent.click(open7);
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    const steps = await nthCall(bridge, "list_bulk_run_steps");
    expect(steps.args).toEqual({ runId: 7 });
    steps.ok([
      { seq: 0, step: { kind: "removeFromGroup", groupId: 1, groupName: "Board" }, kind: "removeFromGroup", status: "done", error: null },
      { seq: 1, step: null, kind: "futureKind", status: "failed", error: { code: "groupNotFound", message: "m", detail: null } },
      { seq: 2, step: { kind: "deactivate" }, kind: "deactivate", status: "pending", error: null },
    ]);
    expect(await screen.findByText("Remove from “Board”")).toBeInTheDocument();
    expect(screen.getByText("futureKind")).toBeInTheDocument();
    expect(screen.getByText("This group does not exist on the server.")).toHaveClass("text-status-error");
    expect(screen.getByText("Done")).toHaveClass("text-status-active");
    expect(screen.getByText("Failed")).toHaveClass("text-status-error");
    expect(screen.getByText("Pending")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Hide details" }));
    expect(screen.queryByText("Remove from “Board”")).not.toBeInTheDocument();
    await userEvent.click(screen.getAllByRole("button", { name: "Details" })[0]);
    expect(screen.getByText("Remove from “Board”")).toBeInTheDocument();

    await userEvent.click(open6);
    (await nthCall(bridge, "list_bulk_run_steps", 2)).fail({ code: "notConnectedToServer", message: "m", detail: null });
    const alert = await screen.findByRole("alert");
    await userEvent.click(screen.getAllByRole("button", { name: "Hide details" })[1]);
    await userEvent.click(screen.getAllByRole("button", { name: "Details" })[0]);
    expect(screen.getByRole("alert")).toHaveTextContent(alert.textContent!);
    await waitFor(() => expect(bridge.of("list_bulk_run_steps")).toHaveLength(2));
  });

  const record = (seq: number, status: string): BulkStepRecord => ({
    seq,
    step: { kind: "deactivate" },
    kind: "deactivate",
    status,
    error: null,
  });

  it.each([
    { runStatus: "interrupted", stored: ["done", "failed", "pending", "pending"], shown: ["done", "failed", "mayHaveRun", "pending"] },
    { runStatus: "interrupted", stored: ["pending", "pending"], shown: ["mayHaveRun", "pending"] },
    { runStatus: "interrupted", stored: ["done", "done"], shown: ["done", "done"] },
    { runStatus: "running", stored: ["done", "pending"], shown: ["done", "pending"] },
    { runStatus: "completed", stored: ["done", "failed"], shown: ["done", "failed"] },
  ])("a $runStatus run with steps $stored shows $shown", ({ runStatus, stored, shown }) => {
    expect(shownStepStatuses(stored.map((s, i) => record(i, s)), runStatus)).toEqual(shown);
  });

  it("an interrupted run shows the step in flight as may have run, and a live run's as pending", async () => {
    render(<BulkRunLog />);
    (await nthCall(bridge, "list_bulk_runs")).ok({
      runs: [run(2, { status: "interrupted", finishedAt: null }), run(1, { status: "running", finishedAt: null })],
      totalCount: 2,
    });
    const [open2, open1] = await screen.findAllByRole("button", { name: "Details" });
    await userEvent.click(open2);
    (await nthCall(bridge, "list_bulk_run_steps")).ok([record(0, "done"), record(1, "pending"), record(2, "pending")]);
    const cutShort = within(await screen.findByRole("list"));
    expect(cutShort.getByText("Done")).toBeInTheDocument();
    expect(cutShort.getByText("May have run")).toHaveClass("text-status-warning");
    expect(cutShort.getAllByText("Pending")).toHaveLength(1);
    await userEvent.click(screen.getByRole("button", { name: "Hide details" }));

    await userEvent.click(open1);
    (await nthCall(bridge, "list_bulk_run_steps", 2)).ok([record(0, "done"), record(1, "pending")]);
    const live = within(await screen.findByRole("list"));
    expect(live.getByText("Pending")).toBeInTheDocument();
    expect(live.queryByText("May have run")).not.toBeInTheDocument();
  });
});
