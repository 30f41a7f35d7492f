import { Check, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { Button } from "../ui/button";
import type { BulkPlan, BulkRunResult, BulkStep } from "./api";
import { describeStep, groupStepsBySection, type AccountNames } from "./steps";

export function StepLabel({ step, names }: { step: BulkStep; names?: AccountNames }) {
  const { t } = useTranslation();
  const text = describeStep(step, names);
  return <>{t(text.key, text.params)}</>;
}

/** A plan as a dry run: its warnings, its step count and its steps by section. */
export function PlanView({ plan, names }: { plan: BulkPlan; names?: AccountNames }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-4">
      {plan.warnings.length > 0 && (
        <div className="flex flex-col gap-2">
          <h4 className="text-sm font-semibold text-status-warning">{t("bulk.warningsHeading")}</h4>
          {plan.warnings.map((key) => (
            <p key={key} role="alert" className="text-sm text-status-warning">
              {t(key)}
            </p>
          ))}
        </div>
      )}
      <p className="flex flex-wrap items-baseline gap-x-3 text-sm">
        <span className="font-semibold">{t("bulk.stepTotal", { count: plan.steps.length })}</span>
        <span className="text-muted-foreground">{t("bulk.dryRunHint")}</span>
      </p>
      {groupStepsBySection(plan.steps).map((section) => (
        <section key={section.kind} className="flex flex-col gap-1">
          <h4 className="text-sm font-semibold">{t(section.headingKey)}</h4>
          <ul className="list-disc pl-5 text-sm">
            {section.steps.map((step, i) => (
              <li key={i}>
                <StepLabel step={step} names={names} />
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

/** The outcome of every executed step, a summary and the close button. */
export function RunResult({ result, names, onClose }: { result: BulkRunResult; names?: AccountNames; onClose(): void }) {
  const { t } = useTranslation();
  const failed = result.steps.filter((s) => s.error !== null).length;
  return (
    <div className="flex flex-col gap-4">
      <ul className="flex flex-col gap-2 text-sm">
        {result.steps.map((outcome, i) => (
          <li key={i} className="flex flex-col gap-0.5">
            <span className="flex items-center gap-2">
              {outcome.error === null ? (
                <Check aria-hidden="true" className="size-4 text-status-active" />
              ) : (
                <X aria-hidden="true" className="size-4 text-status-error" />
              )}
              <StepLabel step={outcome.step} names={names} />
            </span>
            {outcome.error !== null && <span className="pl-6 text-status-error">{describeError(outcome.error)}</span>}
          </li>
        ))}
      </ul>
      {failed === 0 ? (
        <p className="text-sm font-medium">{t("bulk.resultCompleted")}</p>
      ) : (
        <p className="text-sm font-medium text-status-error">
          {t("bulk.resultPartial")} {t("bulk.failedTotal", { count: failed })}
        </p>
      )}
      <p className="text-xs text-muted-foreground">{t("bulk.resultLogHint", { id: result.runId })}</p>
      <Button type="button" className="self-start" onClick={onClose}>
        {t("bulk.close")}
      </Button>
    </div>
  );
}
