import { UserMinus, UserPlus } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Group } from "../groups/types";
import { permissionLabel } from "../groups/badges";
import { describeError } from "../i18n/describeError";
import { Button } from "../ui/button";
import { Card, CardContent } from "../ui/card";
import { ConfirmPanel } from "../ui/confirm-panel";
import { Input, Label } from "../ui/form";
import { IconTile } from "../ui/icon-tile";
import { ProgressBar } from "../ui/progress-bar";
import { showToast } from "../ui/toast-store";
import type { User } from "../users/api";
import { ErrorLine } from "../users/parts";
import {
  executeBulkPlan,
  planOffboarding,
  planOnboarding,
  type BulkPlan,
  type BulkRunResult,
} from "./api";
import { GroupMultiPicker, shownEmail, UserPicker } from "./pickers";
import { PlanView, RunResult } from "./PlanView";
import { useTransferShareRule } from "../session/serverVersion";
import {
  applyProgress,
  initialProgress,
  pickedAccountLabel,
  progressBarInput,
  type AccountNames,
  type ProgressState,
} from "./steps";
import { usePanel, type PanelProps } from "../ui/use-panel";

/** The label of an account in titles: its trimmed name, else its login identifier. */
export function accountLabel(user: User): string {
  const name = user.name.trim();
  return name !== "" ? name : user.email;
}

/** The confirmation accepts the login identifier in any case, with surrounding blanks. */
export function confirmsIdentifier(typed: string, loginId: string): boolean {
  return typed.trim().toLowerCase() === loginId.toLowerCase();
}

/**
 * Running a plan: progress from the call's channel, the result or the
 * failure. Late messages after the wizard closed are dropped. `began` turns
 * true with the run's first phase, which the executor sends only once the run
 * is in the journal: a failure after it may come after steps reached the server.
 */
function useExecution() {
  const [progress, setProgress] = useState<ProgressState>(initialProgress);
  const alive = useRef(true);
  const began = useRef(false);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  async function run(plan: BulkPlan): Promise<BulkRunResult> {
    setProgress(initialProgress);
    began.current = false;
    return executeBulkPlan(plan, (message) => {
      if (message.event === "phase") began.current = true;
      if (alive.current) setProgress((p) => applyProgress(p, message));
    });
  }
  return { progress, run, alive, began };
}

/**
 * A run that failed after it had begun: its plan is spent, since some steps
 * may already have run. The run log tells which; the way on is a fresh plan.
 */
function CutShortStage({ error, onPlanAgain, onClose }: { error: string; onPlanAgain(): void; onClose(): void }) {
  const { t } = useTranslation();
  return (
    <>
      <p role="alert" className="text-sm text-status-error">
        {error}
      </p>
      <p className="text-sm font-medium text-status-warning">{t("bulk.runCutShort")}</p>
      <p className="text-sm">{t("bulk.runCutShortLog")}</p>
      <Actions>
        <Button type="button" onClick={onPlanAgain}>
          {t("bulk.planAgain")}
        </Button>
        <Button type="button" variant="outline" onClick={onClose}>
          {t("bulk.close")}
        </Button>
      </Actions>
    </>
  );
}

function ExecutionProgress({ progress }: { progress: ProgressState }) {
  const { t } = useTranslation();
  const bar = progressBarInput(progress);
  return <ProgressBar percent={bar.percent} label={t(bar.labelKey)} detail={bar.detail} />;
}

function ResultStage({ result, names, onClose }: { result: BulkRunResult; names?: AccountNames; onClose(): void }) {
  const { t } = useTranslation();
  return (
    <>
      <h3 className="font-semibold">{t("bulk.resultTitle")}</h3>
      <RunResult result={result} names={names} onClose={onClose} />
    </>
  );
}

function WizardCard({
  icon,
  title,
  children,
  failed = false,
  panel,
}: {
  icon: ReactNode;
  title: string;
  children: ReactNode;
  failed?: boolean;
  panel: PanelProps<HTMLDivElement>;
}) {
  return (
    <Card {...panel} className={failed ? "border-status-error" : undefined}>
      <CardContent className="flex flex-col gap-5 pt-6">
        <div className="flex items-center gap-3">
          <IconTile size="sm">{icon}</IconTile>
          <h2 className="text-lg font-semibold">{title}</h2>
        </div>
        {children}
      </CardContent>
    </Card>
  );
}

function Actions({ children }: { children: ReactNode }) {
  return <div className="flex flex-wrap items-center gap-2">{children}</div>;
}

type OffboardStage =
  | { kind: "inventory" }
  | { kind: "owner" }
  | { kind: "review"; plan: BulkPlan }
  | { kind: "confirm"; plan: BulkPlan }
  | { kind: "executing"; plan: BulkPlan }
  | { kind: "cutShort"; error: string }
  | { kind: "result"; result: BulkRunResult };

export function OffboardingWizard({ user, onClose }: { user: User; onClose(): void }) {
  const { t } = useTranslation();
  const label = accountLabel(user);
  const email = shownEmail(user);
  const [firstPlan, setFirstPlan] = useState<BulkPlan | null>(null);
  const [firstError, setFirstError] = useState<string | null>(null);
  const [stage, setStageState] = useState<OffboardStage>({ kind: "inventory" });
  const [owner, setOwner] = useState<User | null>(null);
  const [keepShares, setKeepShares] = useState(false);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const panel = usePanel({ onCancel: onClose, busy: busy || stage.kind === "executing" });
  const [error, setError] = useState<string | null>(null);
  const { progress, run, alive, began } = useExecution();
  const shareRule = useTransferShareRule();
  const reshare = shareRule.alwaysKeeps || keepShares;
  // The plan names the new owner by login identifier; show the person the picker showed.
  const ownerNames: AccountNames | undefined = owner
    ? new Map([[owner.email.trim(), pickedAccountLabel(owner.name, shownEmail(owner))]])
    : undefined;

  const setStage = (next: OffboardStage) => {
    setError(null);
    setStageState(next);
  };

  function loadFirstPlan() {
    planOffboarding(user.email, label, null, false).then(
      (plan) => alive.current && setFirstPlan(plan),
      (err: unknown) => alive.current && setFirstError(describeError(err)),
    );
  }

  useEffect(() => {
    loadFirstPlan();
    // The first plan is made on opening, and again only when planning afresh.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  function planAfresh() {
    setFirstPlan(null);
    setFirstError(null);
    setTyped("");
    setStage({ kind: "inventory" });
    loadFirstPlan();
  }

  const title = t("bulk.offboardTitle", { name: label });
  const icon = <UserMinus className="size-4" />;

  if (firstError !== null)
    return (
      <WizardCard panel={panel} icon={icon} title={title} failed>
        <p role="alert" className="text-sm text-status-error">
          {t("bulk.planFailed", { detail: firstError })}
        </p>
        <Button type="button" variant="outline" className="self-start" onClick={onClose}>
          {t("bulk.back")}
        </Button>
      </WizardCard>
    );
  if (firstPlan === null)
    return (
      <WizardCard panel={panel} icon={icon} title={title}>
        <p className="text-sm text-muted-foreground">{t("bulk.planning")}</p>
      </WizardCard>
    );

  const owned = firstPlan.ownedLibraries.length;
  const reviewBack = () => setStage(owned === 0 ? { kind: "inventory" } : { kind: "owner" });

  async function replan() {
    if (!owner) return;
    setBusy(true);
    setError(null);
    try {
      const plan = await planOffboarding(user.email, label, owner.email, reshare);
      if (alive.current) setStage({ kind: "review", plan });
    } catch (err) {
      if (alive.current) setError(describeError(err));
    } finally {
      if (alive.current) setBusy(false);
    }
  }

  async function execute(plan: BulkPlan) {
    setBusy(true);
    setStage({ kind: "executing", plan });
    try {
      const result = await run(plan);
      if (!alive.current) return;
      setStage({ kind: "result", result });
      if (result.steps.every((s) => s.error === null)) showToast(t("feedback.offboarded", { name: label }));
    } catch (err) {
      if (!alive.current) return;
      if (began.current) {
        setStage({ kind: "cutShort", error: describeError(err) });
      } else {
        setStageState({ kind: "confirm", plan });
        setError(describeError(err));
      }
    } finally {
      if (alive.current) setBusy(false);
    }
  }

  let body: ReactNode;
  switch (stage.kind) {
    case "inventory":
      body = (
        <>
          <h3 className="font-semibold">{t("bulk.inventoryTitle")}</h3>
          <PlanView plan={firstPlan} />
          <p className="text-sm">{t("bulk.ownedCount", { count: owned })}</p>
          <Actions>
            <Button type="button" onClick={() => setStage(owned === 0 ? { kind: "review", plan: firstPlan } : { kind: "owner" })}>
              {t("bulk.next")}
            </Button>
            <Button type="button" variant="outline" onClick={onClose}>
              {t("bulk.back")}
            </Button>
          </Actions>
        </>
      );
      break;
    case "owner":
      body = (
        <>
          <div>
            <h3 className="font-semibold">{t("bulk.ownerTitle")}</h3>
            <p className="text-sm text-muted-foreground">{t("bulk.ownerHint")}</p>
          </div>
          <p className="text-sm">{t("bulk.ownedCount", { count: owned })}</p>
          <UserPicker selected={owner?.email ?? null} onSelect={setOwner} exclude={new Set([user.email])} />
          <div className="flex flex-col gap-1 rounded-md bg-muted p-3">
            <label className="flex items-center gap-2 text-sm font-medium">
              <input
                type="checkbox"
                checked={reshare}
                disabled={shareRule.alwaysKeeps}
                aria-describedby="bulk-keep-shares-hint"
                onChange={(e) => setKeepShares(e.target.checked)}
              />
              {t("libraries.keepShares")}
            </label>
            <p id="bulk-keep-shares-hint" className="text-xs text-muted-foreground">
              {shareRule.alwaysKeeps
                ? t("libraries.keepSharesAlways", { version: shareRule.version })
                : t("libraries.keepSharesHint")}
            </p>
          </div>
          <ErrorLine message={error} />
          <Actions>
            <Button type="button" disabled={!owner || busy} onClick={() => void replan()}>
              {t("bulk.next")}
            </Button>
            <Button type="button" variant="outline" disabled={busy} onClick={() => setStage({ kind: "inventory" })}>
              {t("bulk.back")}
            </Button>
          </Actions>
        </>
      );
      break;
    case "review":
      body = (
        <>
          <h3 className="font-semibold">{t("bulk.reviewTitle")}</h3>
          <PlanView plan={stage.plan} names={ownerNames} />
          <TransferShares plan={stage.plan} />
          <Actions>
            <Button type="button" onClick={() => setStage({ kind: "confirm", plan: stage.plan })}>
              {t("bulk.next")}
            </Button>
            <Button type="button" variant="outline" onClick={reviewBack}>
              {t("bulk.back")}
            </Button>
          </Actions>
        </>
      );
      break;
    case "confirm":
      body = (
        <>
          <h3 className="font-semibold">{t("bulk.confirmTitle")}</h3>
          <PlanView plan={stage.plan} names={ownerNames} />
          <TransferShares plan={stage.plan} />
          <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
            {email !== user.email && (
              <>
                <dt className="text-muted-foreground">{t("users.realEmail")}</dt>
                <dd>{email}</dd>
              </>
            )}
            <dt className="text-muted-foreground">{t("users.loginIdentifier")}</dt>
            <dd className="font-mono">{user.email}</dd>
          </dl>
          <div className="flex flex-col gap-2">
            <Label htmlFor="bulk-confirm-identifier">{t("bulk.confirmTypeIdentifier")}</Label>
            <Input
              id="bulk-confirm-identifier"
              autoFocus
              autoComplete="off"
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
            />
          </div>
          <ErrorLine message={error} />
          <Actions>
            <Button
              type="button"
              variant="destructive"
              disabled={busy || !confirmsIdentifier(typed, user.email)}
              onClick={() => void execute(stage.plan)}
            >
              {t("bulk.confirmExecute")}
            </Button>
            <Button type="button" variant="outline" disabled={busy} onClick={() => setStage({ kind: "review", plan: stage.plan })}>
              {t("bulk.back")}
            </Button>
          </Actions>
        </>
      );
      break;
    case "executing":
      body = <ExecutionProgress progress={progress} />;
      break;
    case "cutShort":
      body = <CutShortStage error={stage.error} onPlanAgain={planAfresh} onClose={onClose} />;
      break;
    case "result":
      body = <ResultStage result={stage.result} names={ownerNames} onClose={onClose} />;
      break;
  }
  return (
    <WizardCard panel={panel} icon={icon} title={title}>
      {body}
    </WizardCard>
  );
}

/**
 * What the transfers do to the libraries' shares: how many libraries lose them
 * because keeping them is not chosen, or, on a server that keeps them on every
 * transfer, how many keep them.
 */
function TransferShares({ plan }: { plan: BulkPlan }) {
  const { t } = useTranslation();
  const rule = useTransferShareRule();
  const transfers = plan.steps.filter((s) => s.kind === "transferLibrary");
  if (rule.alwaysKeeps) {
    if (transfers.length === 0) return null;
    return (
      <p data-part="transfer-shares" className="text-sm font-medium">
        {t("bulk.sharesKept", { count: transfers.length, version: rule.version })}
      </p>
    );
  }
  const dropping = transfers.filter((s) => !s.reshare).length;
  if (dropping === 0) return null;
  return (
    <p role="alert" data-part="transfer-shares" className="text-sm font-medium text-status-warning">
      {t("bulk.sharesDropped", { count: dropping })}
    </p>
  );
}

type OnboardStage =
  | { kind: "account" }
  | { kind: "groups" }
  | { kind: "preview"; plan: BulkPlan }
  | { kind: "executing"; plan: BulkPlan }
  | { kind: "cutShort"; error: string }
  | { kind: "result"; result: BulkRunResult };

export function OnboardingWizard({ onClose }: { onClose(): void }) {
  const { t } = useTranslation();
  const [stage, setStageState] = useState<OnboardStage>({ kind: "account" });
  const [account, setAccount] = useState<User | null>(null);
  const [chosen, setChosen] = useState<Map<number, string>>(new Map());
  const [busy, setBusy] = useState(false);
  const panel = usePanel({ onCancel: onClose, busy: busy || stage.kind === "executing" });
  const [error, setError] = useState<string | null>(null);
  const { progress, run, alive, began } = useExecution();
  const label = account ? accountLabel(account) : "";

  const setStage = (next: OnboardStage) => {
    setError(null);
    setStageState(next);
  };

  function toggle(group: Group) {
    setChosen((current) => {
      const next = new Map(current);
      if (next.has(group.id)) next.delete(group.id);
      else next.set(group.id, group.name);
      return next;
    });
  }

  async function plan() {
    if (!account) return;
    setBusy(true);
    setError(null);
    try {
      const groups = [...chosen].map(([groupId, groupName]) => ({ groupId, groupName }));
      const made = await planOnboarding(account.email, label, groups);
      if (alive.current) setStage({ kind: "preview", plan: made });
    } catch (err) {
      if (alive.current) setError(describeError(err));
    } finally {
      if (alive.current) setBusy(false);
    }
  }

  async function execute(made: BulkPlan) {
    setBusy(true);
    setStage({ kind: "executing", plan: made });
    try {
      const result = await run(made);
      if (!alive.current) return;
      setStage({ kind: "result", result });
      if (result.steps.every((s) => s.error === null)) showToast(t("feedback.onboarded", { name: label }));
    } catch (err) {
      if (!alive.current) return;
      if (began.current) {
        setStage({ kind: "cutShort", error: describeError(err) });
      } else {
        setStageState({ kind: "preview", plan: made });
        setError(describeError(err));
      }
    } finally {
      if (alive.current) setBusy(false);
    }
  }

  let body: ReactNode;
  switch (stage.kind) {
    case "account":
      body = (
        <>
          <UserPicker selected={account?.email ?? null} onSelect={setAccount} />
          <Actions>
            <Button type="button" disabled={!account} onClick={() => setStage({ kind: "groups" })}>
              {t("bulk.next")}
            </Button>
            <Button type="button" variant="outline" onClick={onClose}>
              {t("bulk.back")}
            </Button>
          </Actions>
        </>
      );
      break;
    case "groups":
      body = (
        <>
          <GroupMultiPicker chosen={chosen} onToggle={toggle} />
          <ErrorLine message={error} />
          <Actions>
            <Button type="button" disabled={chosen.size === 0 || busy} onClick={() => void plan()}>
              {t("bulk.next")}
            </Button>
            <Button type="button" variant="outline" disabled={busy} onClick={() => setStage({ kind: "account" })}>
              {t("bulk.back")}
            </Button>
          </Actions>
        </>
      );
      break;
    case "preview":
      body = (
        <>
          <h3 className="font-semibold">{t("bulk.reviewTitle")}</h3>
          <PlanView plan={stage.plan} />
          <div>
            <h3 className="font-semibold">{t("bulk.previewTitle")}</h3>
            <p className="text-sm text-muted-foreground">{t("bulk.previewHint")}</p>
          </div>
          {stage.plan.groupLibraries.map((preview) => (
            <section key={preview.groupId} className="flex flex-col gap-2">
              <h4 className="text-sm font-semibold">{preview.groupName}</h4>
              {preview.failed ? (
                <p role="alert" className="text-sm text-status-error">
                  {t("bulk.previewFailed")}
                </p>
              ) : preview.libraries.length === 0 ? (
                <p className="text-sm text-muted-foreground">{t("bulk.previewEmpty")}</p>
              ) : (
                <table className="w-full text-sm">
                  <thead>
                    <tr className="text-left text-muted-foreground">
                      <th className="py-1 font-medium">{t("bulk.colLibrary")}</th>
                      <th className="py-1 font-medium">{t("bulk.colPermission")}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {preview.libraries.map((library, i) => (
                      <tr key={i} className="border-t border-border">
                        <td className="py-1">{library.name}</td>
                        <td className="py-1">{permissionLabel(library.permission, t)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
            </section>
          ))}
          <ErrorLine message={error} />
          <ConfirmPanel
            icon={<UserPlus className="size-5" />}
            title={t("bulk.confirmOnboardTitle", { name: label })}
            message={t("bulk.confirmOnboardMessage", { name: label })}
            confirmLabel={t("bulk.confirmExecute")}
            cancelLabel={t("bulk.cancel")}
            busy={busy}
            onConfirm={() => void execute(stage.plan)}
            onCancel={() => setStage({ kind: "groups" })}
          />
        </>
      );
      break;
    case "executing":
      body = <ExecutionProgress progress={progress} />;
      break;
    case "cutShort":
      // The chosen account and groups stay; Next plans them afresh.
      body = <CutShortStage error={stage.error} onPlanAgain={() => setStage({ kind: "groups" })} onClose={onClose} />;
      break;
    case "result":
      body = <ResultStage result={stage.result} onClose={onClose} />;
      break;
  }
  return (
    <WizardCard panel={panel} icon={<UserPlus className="size-4" />} title={t("bulk.onboardTitle")}>
      {body}
    </WizardCard>
  );
}
