import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { makeUser, nthCall, userPage } from "../users/fixtures";
import type { BulkPlan, BulkRunResult, BulkStep } from "./api";
import { confirmsIdentifier, OffboardingWizard, OnboardingWizard } from "./wizards";

const leaving = makeUser("leaver@x.org", { name: "Lea Ver", contactEmail: "lea@mail.example" });
const heir = makeUser("heir@x.org", { name: "Heir" });

function plan(overrides: Partial<BulkPlan> = {}): BulkPlan {
  return {
    kind: "offboarding",
    targetEmail: "leaver@x.org",
    targetLabel: "Lea Ver",
    steps: [{ kind: "removeFromGroup", groupId: 4, groupName: "Board" }, { kind: "deactivate" }],
    warnings: [],
    groupLibraries: [],
    ownedLibraries: [],
    ...overrides,
  };
}

const transferStep: BulkStep = { kind: "transferLibrary", repoId: "r1", repoName: "Docs", newOwner: "heir@x.org", reshare: false };

function result(steps: BulkPlan["steps"], failing: number[] = []): BulkRunResult {
  return {
    runId: 42,
    status: failing.length ? "completedWithFailures" : "completed",
    steps: steps.map((step, i) => ({
      step,
      error: failing.includes(i) ? { code: "groupNotFound", message: "m", detail: null } : null,
    })),
  };
}

describe("confirmsIdentifier", () => {
  it.each([
    ["leaver@x.org", true],
    ["  LEAVER@x.ORG ", true],
    ["lea@mail.example", false],
    ["leaver@x.or", false],
    ["", false],
  ])("%j → %s", (typed, ok) => expect(confirmsIdentifier(typed, "leaver@x.org")).toBe(ok));
});

describe("OffboardingWizard", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    toastStore.getState().reset();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("without owned libraries goes from the inventory straight to the review, then back", async () => {
    const onClose = vi.fn();
    render(<OffboardingWizard user={leaving} onClose={onClose} />);
    expect(screen.getByText("Assembling the plan…")).toBeInTheDocument();
    const first = await nthCall(bridge, "plan_offboarding");
    expect(first.args).toEqual({ email: "leaver@x.org", targetLabel: "Lea Ver", newOwner: null, reshare: false });
    first.ok(plan());
    expect(await screen.findByRole("heading", { name: "What the account has" })).toBeInTheDocument();
    expect(screen.getByText("Remove from groups")).toBeInTheDocument();
    expect(screen.getByText("Remove from “Board”")).toBeInTheDocument();
    expect(screen.queryByText("Revoke links")).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByRole("heading", { name: "Dry run — review" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByRole("heading", { name: "What the account has" })).toBeInTheDocument();
    expect(bridge.of("plan_offboarding")).toHaveLength(1);
  });

  it("with owned libraries needs a new owner, replans, states the dropped shares and executes after typing the identifier", async () => {
    render(<OffboardingWizard user={leaving} onClose={() => {}} />);
    (await nthCall(bridge, "plan_offboarding")).ok(plan({ ownedLibraries: [{ repoId: "r1", name: "Docs" }] }));
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    expect(screen.getByRole("heading", { name: "New owner of the libraries" })).toBeInTheDocument();
    const next = screen.getByRole("button", { name: "Next" });
    expect(next).toBeDisabled();
    (await nthCall(bridge, "list_users")).ok(userPage([leaving, heir], 1, 2, 100));
    await userEvent.click(await screen.findByRole("button", { name: /Heir/ }));
    expect(screen.queryByRole("button", { name: /Lea Ver/ })).not.toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "Keep the existing shares" })).not.toBeChecked();
    await userEvent.click(next);
    const replan = await nthCall(bridge, "plan_offboarding", 2);
    expect(replan.args).toEqual({ email: "leaver@x.org", targetLabel: "Lea Ver", newOwner: "heir@x.org", reshare: false });
    const second = plan({ steps: [transferStep, { kind: "deactivate" }], ownedLibraries: [{ repoId: "r1", name: "Docs" }] });
    replan.ok(second);
    expect(await screen.findByText("Transfer “Docs” to Heir (heir@x.org)")).toBeInTheDocument();
    expect(screen.getByText(/drops the existing shares of 1 library/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));

    // The confirmation: the contact address is shown, but only the login identifier confirms.
    expect(screen.getByText("lea@mail.example")).toBeInTheDocument();
    const execute = screen.getByRole("button", { name: "Execute" });
    const input = screen.getByLabelText(/Type the account identifier/);
    await userEvent.type(input, "lea@mail.example");
    expect(execute).toBeDisabled();
    await userEvent.clear(input);
    await userEvent.type(input, " Leaver@X.org ");
    expect(execute).toBeEnabled();
    await userEvent.click(execute);
    const call = await nthCall(bridge, "execute_bulk_plan");
    expect(call.args.plan).toEqual(second);
    call.push(call.args.onProgress, { event: "phase", data: { key: "bulk.executing", total: 2 } });
    call.push(call.args.onProgress, { event: "advance", data: { done: 1 } });
    const bar = await screen.findByRole("progressbar", { name: "Executing steps" });
    await waitFor(() => expect(bar).toHaveAttribute("aria-valuenow", "50"));
    expect(screen.getByText(/1\/2/)).toBeInTheDocument();
    call.ok(result(second.steps));
    expect(await screen.findByText("Every step succeeded.")).toBeInTheDocument();
    expect(screen.getByText("The run is recorded on the Server tab's bulk log as #42.")).toBeInTheDocument();
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["Lea Ver offboarded — the account is deactivated."]);
  });

  it("a failed execution returns to the confirmation with the error and the typed identifier kept; a partial run gives no toast", async () => {
    render(<OffboardingWizard user={leaving} onClose={() => {}} />);
    const p = plan();
    (await nthCall(bridge, "plan_offboarding")).ok(p);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await userEvent.type(screen.getByLabelText(/Type the account identifier/), "leaver@x.org");
    await userEvent.click(screen.getByRole("button", { name: "Execute" }));
    (await nthCall(bridge, "execute_bulk_plan")).fail({ code: "bulkAlreadyRunning", message: "m", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent("A bulk operation is already running");
    expect(screen.getByLabelText(/Type the account identifier/)).toHaveValue("leaver@x.org");

    await userEvent.click(screen.getByRole("button", { name: "Execute" }));
    (await nthCall(bridge, "execute_bulk_plan", 2)).ok(result(p.steps, [0]));
    expect(await screen.findByText(/The run finished with failures/)).toHaveTextContent("1 step failed");
    expect(screen.getByText("This group does not exist on the server.")).toBeInTheDocument();
    expect(toastStore.getState().toasts).toEqual([]);
  });

  it("shows the planning failure with a way back", async () => {
    const onClose = vi.fn();
    render(<OffboardingWizard user={leaving} onClose={onClose} />);
    (await nthCall(bridge, "plan_offboarding")).fail({ code: "userNotFound", message: "m", detail: null });
    expect(await screen.findByRole("alert")).toHaveTextContent("The plan could not be assembled:");
    await userEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("a run that fails after it began offers no Execute again: it points to the run log and plans afresh", async () => {
    render(<OffboardingWizard user={leaving} onClose={() => {}} />);
    (await nthCall(bridge, "plan_offboarding")).ok(plan());
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await userEvent.type(screen.getByLabelText(/Type the account identifier/), "leaver@x.org");
    await userEvent.click(screen.getByRole("button", { name: "Execute" }));
    const call = await nthCall(bridge, "execute_bulk_plan");
    call.push(call.args.onProgress, { event: "phase", data: { key: "bulk.executing", total: 2 } });
    call.fail({ code: "databaseError", message: "adatbázis hiba: disk I/O error", detail: "disk I/O error" });
    expect(await screen.findByRole("alert")).toHaveTextContent("Database error: disk I/O error");
    expect(screen.getByText("The run stopped after it had begun: some steps may already have run on the server.")).toBeInTheDocument();
    expect(screen.getByText(/bulk operations log shows which steps ran/)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Execute" })).toBeNull();
    expect(screen.queryByLabelText(/Type the account identifier/)).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Plan again" }));
    expect(screen.getByText("Assembling the plan…")).toBeInTheDocument();
    const again = await nthCall(bridge, "plan_offboarding", 2);
    expect(again.args).toEqual({ email: "leaver@x.org", targetLabel: "Lea Ver", newOwner: null, reshare: false });
    again.ok(plan({ steps: [{ kind: "deactivate" }] }));
    expect(await screen.findByRole("heading", { name: "What the account has" })).toBeInTheDocument();
    expect(screen.queryByText("Remove from “Board”")).toBeNull();
    expect(bridge.of("execute_bulk_plan")).toHaveLength(1);
  });

  it.each(["plan", "failure"] as const)("drops a first %s that arrives after the wizard closed", async (late) => {
    function Host() {
      // The open wizard's key; 0 while closed.
      const [open, setOpen] = useState(1);
      return (
        <>
          <button type="button" onClick={() => setOpen(0)}>
            close wizard
          </button>
          <button type="button" onClick={() => setOpen(2)}>
            open wizard
          </button>
          {open > 0 && <OffboardingWizard key={open} user={leaving} onClose={() => setOpen(0)} />}
        </>
      );
    }
    const errors = vi.spyOn(console, "error");
    try {
      render(<Host />);
      const first = await nthCall(bridge, "plan_offboarding");
      await userEvent.click(screen.getByRole("button", { name: "close wizard" }));
      expect(screen.queryByText("Assembling the plan…")).toBeNull();
      await userEvent.click(screen.getByRole("button", { name: "open wizard" }));
      const second = await nthCall(bridge, "plan_offboarding", 2);

      // The closed wizard's answer reaches nobody: the open one still waits for its own.
      if (late === "plan") first.ok(plan());
      else first.fail({ code: "userNotFound", message: "m", detail: null });
      await new Promise((r) => setTimeout(r, 20));
      expect(screen.getByText("Assembling the plan…")).toBeInTheDocument();
      expect(screen.queryByRole("heading", { name: "What the account has" })).toBeNull();
      expect(screen.queryByRole("alert")).toBeNull();

      second.ok(plan({ steps: [{ kind: "deactivate" }] }));
      expect(await screen.findByRole("heading", { name: "What the account has" })).toBeInTheDocument();
      expect(screen.queryByText("Remove from “Board”")).toBeNull();
      expect(screen.queryByRole("alert")).toBeNull();
      expect(errors).not.toHaveBeenCalled();
    } finally {
      errors.mockRestore();
    }
  });
});

describe("OnboardingWizard", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    toastStore.getState().reset();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  const group = (id: number, name: string) => ({ id, name, owner: "o@x.org", ownerName: "", createdAt: null });

  it("sends the chosen groups in the order chosen, previews what they grant and executes on confirmation", async () => {
    const newcomer = makeUser("new@x.org", { name: "  " });
    render(<OnboardingWizard onClose={() => {}} />);
    (await nthCall(bridge, "list_users")).ok(userPage([newcomer], 1, 1, 100));
    const next = screen.getByRole("button", { name: "Next" });
    expect(next).toBeDisabled();
    await userEvent.click(await screen.findByRole("button", { name: /new@x\.org/ }));
    await userEvent.click(next);
    (await nthCall(bridge, "list_groups")).ok({ groups: [group(1, "A"), group(2, "B")], hasNextPage: false, currentPage: 1 });
    const pick = async (name: string) => userEvent.click(within(await screen.findByRole("list")).getByText(name));
    await pick("B");
    await pick("A");
    await pick("B");
    await pick("B");
    expect(screen.getByText("2 groups selected")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    const planCall = await nthCall(bridge, "plan_onboarding");
    expect(planCall.args).toEqual({
      email: "new@x.org",
      targetLabel: "new@x.org",
      groups: [
        { groupId: 1, groupName: "A" },
        { groupId: 2, groupName: "B" },
      ],
    });
    const made: BulkPlan = plan({
      kind: "onboarding",
      targetEmail: "new@x.org",
      targetLabel: "new@x.org",
      steps: [
        { kind: "addToGroup", groupId: 1, groupName: "A" },
        { kind: "addToGroup", groupId: 2, groupName: "B" },
      ],
      groupLibraries: [
        { groupId: 1, groupName: "A", libraries: [{ name: "Plans", permission: "rw" }, { name: "Odd", permission: "cloud-edit" }], failed: false },
        { groupId: 2, groupName: "B", libraries: [], failed: true },
      ],
    });
    planCall.ok(made);
    expect(await screen.findByText("Access through the groups")).toBeInTheDocument();
    const table = screen.getByRole("table");
    expect(within(table).getByText("Read and write")).toBeInTheDocument();
    expect(within(table).getByText("The server's own permission: cloud-edit")).toBeInTheDocument();
    expect(screen.getByText("The library list of this group could not be loaded.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Execute" }));
    (await nthCall(bridge, "execute_bulk_plan")).ok(result(made.steps));
    expect(await screen.findByText("Every step succeeded.")).toBeInTheDocument();
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["new@x.org onboarded."]);
  });

  it("a run that fails after it began goes to the run log's pointer, and plans the same groups afresh", async () => {
    render(<OnboardingWizard onClose={() => {}} />);
    (await nthCall(bridge, "list_users")).ok(userPage([makeUser("new@x.org", { name: "New" })], 1, 1, 100));
    await userEvent.click(await screen.findByRole("button", { name: /new@x\.org/ }));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    (await nthCall(bridge, "list_groups")).ok({ groups: [group(1, "A")], hasNextPage: false, currentPage: 1 });
    await userEvent.click(within(await screen.findByRole("list")).getByText("A"));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    const made = plan({ kind: "onboarding", targetEmail: "new@x.org", targetLabel: "New", steps: [{ kind: "addToGroup", groupId: 1, groupName: "A" }] });
    (await nthCall(bridge, "plan_onboarding")).ok(made);
    await userEvent.click(await screen.findByRole("button", { name: "Execute" }));
    const call = await nthCall(bridge, "execute_bulk_plan");
    call.push(call.args.onProgress, { event: "phase", data: { key: "bulk.executing", total: 1 } });
    call.fail({ code: "databaseError", message: "m", detail: "database is locked" });
    expect(await screen.findByRole("alert")).toHaveTextContent("Database error: database is locked");
    expect(screen.getByText(/some steps may already have run/)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Execute" })).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Plan again" }));
    expect(screen.getByText("1 group selected")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect((await nthCall(bridge, "plan_onboarding", 2)).args).toEqual({
      email: "new@x.org",
      targetLabel: "New",
      groups: [{ groupId: 1, groupName: "A" }],
    });
  });

  it("a refusal before the run began keeps the preview and its Execute", async () => {
    render(<OnboardingWizard onClose={() => {}} />);
    (await nthCall(bridge, "list_users")).ok(userPage([makeUser("new@x.org", { name: "New" })], 1, 1, 100));
    await userEvent.click(await screen.findByRole("button", { name: /new@x\.org/ }));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    (await nthCall(bridge, "list_groups")).ok({ groups: [group(1, "A")], hasNextPage: false, currentPage: 1 });
    await userEvent.click(within(await screen.findByRole("list")).getByText("A"));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    (await nthCall(bridge, "plan_onboarding")).ok(
      plan({ kind: "onboarding", steps: [{ kind: "addToGroup", groupId: 1, groupName: "A" }] }),
    );
    await userEvent.click(await screen.findByRole("button", { name: "Execute" }));
    (await nthCall(bridge, "execute_bulk_plan")).fail({ code: "databaseError", message: "m", detail: "disk full" });
    expect(await screen.findByRole("alert")).toHaveTextContent("Database error: disk full");
    expect(screen.queryByText(/some steps may already have run/)).toBeNull();
    expect(screen.getByRole("button", { name: "Execute" })).toBeEnabled();
  });

  it("typing in the picker while a page loads shows only the latest reply", async () => {
    render(<OnboardingWizard onClose={() => {}} />);
    const firstPage = await nthCall(bridge, "list_users");
    await userEvent.type(screen.getByRole("searchbox"), "zo");
    const latest = await nthCall(bridge, "search_users", 2);
    expect(latest.args).toEqual({ query: "zo" });
    latest.ok([makeUser("zoe@x.org", { name: "Zoe" })]);
    bridge.of("search_users")[0].ok([makeUser("zack@x.org", { name: "Zack" })]);
    firstPage.ok(userPage([makeUser("old@x.org", { name: "Old" })], 1, 1, 100));
    expect(await screen.findByRole("button", { name: /Zoe/ })).toBeInTheDocument();
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByRole("button", { name: /Zack|Old/ })).not.toBeInTheDocument();
  });
});
