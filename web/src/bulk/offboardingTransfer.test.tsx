import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { sessionStore } from "../session/sessionStore";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { makeUser, nthCall, userPage } from "../users/fixtures";
import type { BulkPlan, BulkStep } from "./api";
import { OffboardingWizard } from "./wizards";

const leaving = makeUser("leaver@x.org", { name: "Lea Ver" });
// An account whose login identifier is an internal id, as single sign-on makes them.
const heir = makeUser("e302123b9c@auth.local", { name: "Heidi Heir", contactEmail: "heidi@mail.example" });
const bare = makeUser("f00d@auth.local", { name: "  ", contactEmail: "bare@mail.example" });

const transfer = (repoName: string, newOwner: string, reshare: boolean): BulkStep => ({
  kind: "transferLibrary",
  repoId: `id-${repoName}`,
  repoName,
  newOwner,
  reshare,
});

function plan(steps: BulkStep[]): BulkPlan {
  return {
    kind: "offboarding",
    targetEmail: "leaver@x.org",
    targetLabel: "Lea Ver",
    steps,
    warnings: [],
    groupLibraries: [],
    ownedLibraries: [
      { repoId: "id-Docs", name: "Docs" },
      { repoId: "id-Plans", name: "Plans" },
    ],
  };
}

function connect(serverVersion: string) {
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
        edition: "pro",
        features: [],
      },
    },
  });
}

/** Opens the wizard, picks `owner` and answers the replan with `steps`; returns the replan's arguments. */
async function toReview(bridge: FakeBridge, owner = heir, steps?: (reshare: boolean) => BulkStep[]) {
  render(<OffboardingWizard user={leaving} onClose={() => {}} />);
  (await nthCall(bridge, "plan_offboarding")).ok(plan([{ kind: "deactivate" }]));
  await userEvent.click(await screen.findByRole("button", { name: "Next" }));
  (await nthCall(bridge, "list_users")).ok(userPage([leaving, heir, bare], 1, 3, 100));
  await userEvent.click(await screen.findByRole("button", { name: new RegExp(owner.contactEmail) }));
  const box = screen.getByRole("checkbox", { name: "Keep the existing shares" });
  const hint = document.getElementById(box.getAttribute("aria-describedby")!)!.textContent;
  const state = { checked: (box as HTMLInputElement).checked, disabled: (box as HTMLInputElement).disabled, hint };
  await userEvent.click(screen.getByRole("button", { name: "Next" }));
  const replan = await nthCall(bridge, "plan_offboarding", 2);
  const reshare = replan.args.reshare as boolean;
  const made = plan(
    steps ? steps(reshare) : [transfer("Docs", owner.email, reshare), transfer("Plans", owner.email, reshare), { kind: "deactivate" }],
  );
  replan.ok(made);
  await screen.findByRole("heading", { name: "Dry run — review" });
  return { args: replan.args, box: state, made };
}

describe("offboarding: the new owner and the shares of the transferred libraries", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
    sessionStore.setState({ phase: { kind: "idle" } });
  });

  it("names the new owner as the picker showed them in the review, the confirmation and the result, never by internal id", async () => {
    connect("12.0.1");
    const { made } = await toReview(bridge);
    const shown = "Transfer “Docs” to Heidi Heir (heidi@mail.example)";
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(screen.getByText("Transfer “Plans” to Heidi Heir (heidi@mail.example)")).toBeInTheDocument();
    expect(document.body.textContent).not.toContain("e302123b9c@auth.local");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText(shown)).toBeInTheDocument();
    await userEvent.type(screen.getByLabelText(/Type the account identifier/), "leaver@x.org");
    await userEvent.click(screen.getByRole("button", { name: "Execute" }));
    const call = await nthCall(bridge, "execute_bulk_plan");
    // The plan goes back unchanged: the executor still gets the login identifier.
    expect(call.args.plan).toEqual(made);
    call.ok({ runId: 5, status: "completed", steps: made.steps.map((step) => ({ step, error: null })) });
    expect(await screen.findByText("Every step succeeded.")).toBeInTheDocument();
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(document.body.textContent).not.toContain("e302123b9c@auth.local");
  });

  it("an owner without a name is named by the address the picker showed", async () => {
    connect("12.0.1");
    await toReview(bridge, bare);
    expect(screen.getByText("Transfer “Docs” to bare@mail.example")).toBeInTheDocument();
  });

  it.each([
    ["11.0.3", true, "This server (Seafile 11.0.3) keeps the existing shares on transfer: 2 libraries keep their shares to users, and their shares to groups the new owner is a member of."],
    ["11", true, "This server (Seafile 11) keeps the existing shares on transfer: 2 libraries keep their shares to users, and their shares to groups the new owner is a member of."],
    ["12.0.0", false, "The transfer drops the existing shares of 2 libraries, because keeping them is not chosen."],
    ["13.0.2", false, "The transfer drops the existing shares of 2 libraries, because keeping them is not chosen."],
  ])("on Seafile %s the box and the review tell what the transfer does to shares", async (version, keeps, line) => {
    connect(version);
    const { args, box } = await toReview(bridge);
    expect(box.checked).toBe(keeps);
    expect(box.disabled).toBe(keeps);
    expect(box.hint).toBe(
      keeps
        ? `This server (Seafile ${version}) keeps the existing shares on every transfer, whatever is chosen: the library's shares to users, and its shares to groups the new owner is a member of.`
        : "If you leave this unchecked, the server DROPS the library's existing shares on transfer, and the people involved lose their access.",
    );
    expect(args.reshare).toBe(keeps);
    const said = document.querySelector("[data-part=transfer-shares]");
    expect(said).toHaveTextContent(line);
    expect(screen.queryByText(/drops the existing shares/)).toBe(keeps ? null : said);
  });

  it("on 11.x a plan whose steps say not to keep the shares is still told truthfully that they stay", async () => {
    connect("11.0.3");
    await toReview(bridge, heir, () => [transfer("Docs", heir.email, false), { kind: "deactivate" }]);
    expect(screen.queryByText(/drops the existing shares/)).toBeNull();
    expect(within(document.querySelector<HTMLElement>("[data-part=transfer-shares]")!).getByText(/1 library keeps its shares to users/)).toBeInTheDocument();
  });

  it.each([
    ["hu", "11.0.3", "Ez a szerver (Seafile 11.0.3) átadáskor megtartja a meglévő megosztásokat: 2 könyvtár"],
    ["ro", "11.0.3", "Acest server (Seafile 11.0.3) păstrează la transfer partajările existente: 2 biblioteci"],
  ])("%s: the kept-shares line is translated", async (lng, version, start) => {
    await i18n.changeLanguage(lng);
    connect(version);
    render(<OffboardingWizard user={leaving} onClose={() => {}} />);
    (await nthCall(bridge, "plan_offboarding")).ok(plan([{ kind: "deactivate" }]));
    await userEvent.click(await screen.findByRole("button", { name: i18n.t("bulk.next") }));
    (await nthCall(bridge, "list_users")).ok(userPage([leaving, heir], 1, 2, 100));
    await userEvent.click(await screen.findByRole("button", { name: /Heidi Heir/ }));
    await userEvent.click(screen.getByRole("button", { name: i18n.t("bulk.next") }));
    (await nthCall(bridge, "plan_offboarding", 2)).ok(plan([transfer("Docs", heir.email, true), transfer("Plans", heir.email, true)]));
    const said = await screen.findByText((_, el) => el?.getAttribute("data-part") === "transfer-shares");
    expect(said.textContent!.startsWith(start)).toBe(true);
  });
});
