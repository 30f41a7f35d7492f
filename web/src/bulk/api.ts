import { Channel, invoke } from "../ipc";
import type { ErrorRecord } from "../i18n/describeError";

export type BulkKind = "offboarding" | "onboarding";

/** One step of a plan, tagged by `kind`, as the planners write it. */
export type BulkStep =
  | { kind: "removeFromGroup"; groupId: number; groupName: string }
  | { kind: "revokeShare"; repoId: string; repoName: string }
  | { kind: "transferLibrary"; repoId: string; repoName: string; newOwner: string; reshare: boolean }
  | { kind: "revokeLink"; linkKind: string; token: string; name: string }
  | { kind: "deactivate" }
  | { kind: "addToGroup"; groupId: number; groupName: string };

export type BulkStepKind = BulkStep["kind"];

export interface PreviewLibrary {
  name: string;
  permission: string;
}

export interface GroupLibraryPreview {
  groupId: number;
  groupName: string;
  libraries: PreviewLibrary[];
  failed: boolean;
}

export interface LibraryRef {
  repoId: string;
  name: string;
}

/** A plan as a planner returned it; it goes back to the executor unchanged. */
export interface BulkPlan {
  kind: BulkKind;
  targetEmail: string;
  targetLabel: string;
  steps: BulkStep[];
  warnings: string[];
  groupLibraries: GroupLibraryPreview[];
  ownedLibraries: LibraryRef[];
}

export interface GroupPick {
  groupId: number;
  groupName: string;
}

export interface StepOutcome {
  step: BulkStep;
  error: ErrorRecord | null;
}

export interface BulkRunResult {
  runId: number;
  status: string;
  steps: StepOutcome[];
}

export interface BulkRunSummary {
  id: number;
  kind: string;
  targetEmail: string;
  targetLabel: string;
  startedAt: string;
  finishedAt: string | null;
  status: string;
  stepTotal: number;
  stepFailed: number;
}

export interface BulkRunPage {
  runs: BulkRunSummary[];
  totalCount: number;
}

export interface BulkStepRecord {
  seq: number;
  step: BulkStep | null;
  kind: string;
  status: string;
  error: ErrorRecord | null;
}

export type ProgressMessage =
  | { event: "phase"; data: { key: string; total: number | null } }
  | { event: "advance"; data: { done: number } };

export const planOffboarding = (email: string, targetLabel: string, newOwner: string | null, reshare: boolean) =>
  invoke<BulkPlan>("plan_offboarding", { email, targetLabel, newOwner, reshare });

export const planOnboarding = (email: string, targetLabel: string, groups: GroupPick[]) =>
  invoke<BulkPlan>("plan_onboarding", { email, targetLabel, groups });

export const executeBulkPlan = (plan: BulkPlan, onProgress: (message: ProgressMessage) => void) =>
  invoke<BulkRunResult>("execute_bulk_plan", { plan, onProgress: new Channel<ProgressMessage>(onProgress) });

export const listBulkRuns = (page: number, perPage: number) => invoke<BulkRunPage>("list_bulk_runs", { page, perPage });

export const listBulkRunSteps = (runId: number) => invoke<BulkStepRecord[]>("list_bulk_run_steps", { runId });
