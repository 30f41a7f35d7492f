import type { BulkStep, BulkStepKind, ProgressMessage } from "./api";

/** A step's text as a translation key with its parameters. */
export interface StepText {
  key: string;
  params: Record<string, string>;
}

/** How accounts are named in step texts: the label the picker showed, by login identifier. */
export type AccountNames = ReadonlyMap<string, string>;

/** An account as a picker shows it: its name and shown address, or the address alone. */
export function pickedAccountLabel(name: string, shownAddress: string): string {
  const trimmed = name.trim();
  return trimmed === "" ? shownAddress : `${trimmed} (${shownAddress})`;
}

export function describeStep(step: BulkStep, names?: AccountNames): StepText {
  switch (step.kind) {
    case "removeFromGroup":
      return { key: "bulk.stepRemoveFromGroup", params: { group: step.groupName } };
    case "revokeShare":
      return { key: "bulk.stepRevokeShare", params: { repo: step.repoName } };
    case "transferLibrary":
      return {
        key: "bulk.stepTransferLibrary",
        params: { repo: step.repoName, owner: names?.get(step.newOwner.trim()) ?? step.newOwner },
      };
    case "revokeLink":
      return { key: "bulk.stepRevokeLink", params: { name: step.name === "" ? step.token : step.name } };
    case "deactivate":
      return { key: "bulk.stepDeactivate", params: {} };
    case "addToGroup":
      return { key: "bulk.stepAddToGroup", params: { group: step.groupName } };
  }
}

/** The plan view's sections, in their fixed order. */
export const stepSections: readonly { kind: BulkStepKind; headingKey: string }[] = [
  { kind: "removeFromGroup", headingKey: "bulk.sectionRemoveFromGroup" },
  { kind: "revokeShare", headingKey: "bulk.sectionRevokeShare" },
  { kind: "transferLibrary", headingKey: "bulk.sectionTransferLibrary" },
  { kind: "revokeLink", headingKey: "bulk.sectionRevokeLink" },
  { kind: "deactivate", headingKey: "bulk.sectionDeactivate" },
  { kind: "addToGroup", headingKey: "bulk.sectionAddToGroup" },
];

export interface StepSection {
  kind: BulkStepKind;
  headingKey: string;
  steps: BulkStep[];
}

/** The steps grouped by section in section order, keeping their order within each; empty sections dropped. */
export function groupStepsBySection(steps: readonly BulkStep[]): StepSection[] {
  return stepSections
    .map((section) => ({ ...section, steps: steps.filter((s) => s.kind === section.kind) }))
    .filter((section) => section.steps.length > 0);
}

/** What a wizard knows of a running execution. */
export interface ProgressState {
  phaseKey: string | null;
  total: number | null;
  done: number;
}

export const initialProgress: ProgressState = { phaseKey: null, total: null, done: 0 };

export function applyProgress(state: ProgressState, message: ProgressMessage): ProgressState {
  if (message.event === "phase") return { phaseKey: message.data.key, total: message.data.total, done: 0 };
  return { ...state, done: message.data.done };
}

/** The progress bar's inputs: a percentage only when the total is known and above 0. */
export function progressBarInput(state: ProgressState): { percent: number | null; labelKey: string; detail?: string } {
  const percent = state.total !== null && state.total > 0 ? Math.round((state.done / state.total) * 100) : null;
  return {
    percent,
    labelKey: state.phaseKey ?? "bulk.executing",
    detail: state.total !== null ? `${state.done}/${state.total}` : undefined,
  };
}
