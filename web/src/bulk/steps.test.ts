import { describe, expect, it } from "vitest";
import type { BulkStep } from "./api";
import { applyProgress, describeStep, groupStepsBySection, initialProgress, pickedAccountLabel, progressBarInput } from "./steps";

const remove = (id: number, name: string): BulkStep => ({ kind: "removeFromGroup", groupId: id, groupName: name });
const revoke = (name: string): BulkStep => ({ kind: "revokeShare", repoId: `id-${name}`, repoName: name });
const link = (token: string, name: string): BulkStep => ({ kind: "revokeLink", linkKind: "share", token, name });
const transfer: BulkStep = { kind: "transferLibrary", repoId: "r1", repoName: "Docs", newOwner: "n@x.org", reshare: false };

describe("describeStep", () => {
  it.each<[BulkStep, string, Record<string, string>]>([
    [remove(7, "Board"), "bulk.stepRemoveFromGroup", { group: "Board" }],
    [revoke("Minutes"), "bulk.stepRevokeShare", { repo: "Minutes" }],
    [transfer, "bulk.stepTransferLibrary", { repo: "Docs", owner: "n@x.org" }],
    [link("tok1", "report.pdf"), "bulk.stepRevokeLink", { name: "report.pdf" }],
    [link("tok2", ""), "bulk.stepRevokeLink", { name: "tok2" }],
    [{ kind: "deactivate" }, "bulk.stepDeactivate", {}],
    [{ kind: "addToGroup", groupId: 3, groupName: "Support" }, "bulk.stepAddToGroup", { group: "Support" }],
  ])("%o", (step, key, params) => {
    expect(describeStep(step)).toEqual({ key, params });
  });
});

describe("describeStep with the names the picker showed", () => {
  const names = new Map([["n@x.org", "Nora New (nora@mail.example)"]]);
  it.each<[string, BulkStep, string]>([
    ["a known owner by the picker's label", transfer, "Nora New (nora@mail.example)"],
    ["a known owner sent with blanks", { ...transfer, newOwner: " n@x.org " }, "Nora New (nora@mail.example)"],
    ["an unknown owner by identifier", { ...transfer, newOwner: "7@seafile_group" }, "7@seafile_group"],
  ])("%s", (_, step, owner) => {
    expect(describeStep(step, names)).toEqual({ key: "bulk.stepTransferLibrary", params: { repo: "Docs", owner } });
  });

  it.each([
    ["Nora New", "nora@mail.example", "Nora New (nora@mail.example)"],
    ["  Nora  ", "n@x.org", "Nora (n@x.org)"],
    [" ", "n@x.org", "n@x.org"],
  ])("pickedAccountLabel(%j, %j)", (name, address, label) => {
    expect(pickedAccountLabel(name, address)).toBe(label);
  });
});

describe("groupStepsBySection", () => {
  it("orders sections by kind, keeps the input order inside each and drops empty sections", () => {
    const steps: BulkStep[] = [{ kind: "deactivate" }, revoke("B"), remove(2, "G2"), revoke("A"), remove(1, "G1")];
    const sections = groupStepsBySection(steps);
    expect(sections.map((s) => [s.kind, s.headingKey, s.steps])).toEqual([
      ["removeFromGroup", "bulk.sectionRemoveFromGroup", [remove(2, "G2"), remove(1, "G1")]],
      ["revokeShare", "bulk.sectionRevokeShare", [revoke("B"), revoke("A")]],
      ["deactivate", "bulk.sectionDeactivate", [{ kind: "deactivate" }]],
    ]);
    expect(groupStepsBySection([])).toEqual([]);
  });
});

describe("progress", () => {
  it("a phase resets the count; advances set it; the bar is indeterminate until a total above 0 is known", () => {
    let p = initialProgress;
    expect(progressBarInput(p)).toEqual({ percent: null, labelKey: "bulk.executing", detail: undefined });
    p = applyProgress(p, { event: "phase", data: { key: "bulk.executing", total: 3 } });
    p = applyProgress(p, { event: "advance", data: { done: 2 } });
    expect(progressBarInput(p)).toEqual({ percent: 67, labelKey: "bulk.executing", detail: "2/3" });
    p = applyProgress(p, { event: "phase", data: { key: "other.phase", total: null } });
    expect(progressBarInput(p)).toEqual({ percent: null, labelKey: "other.phase", detail: undefined });
    p = applyProgress(p, { event: "phase", data: { key: "bulk.executing", total: 0 } });
    expect(progressBarInput(p)).toEqual({ percent: null, labelKey: "bulk.executing", detail: "0/0" });
  });
});
