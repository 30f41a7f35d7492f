import { History, TriangleAlert } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { libraryHistoryLimit, setLibraryHistoryLimit } from "../libraries/api";
import { Button } from "../ui/button";
import { ConfirmPanel } from "../ui/confirm-panel";
import { Input } from "../ui/form";
import {
  hasUnsavedHistoryChange,
  historyChoiceOf,
  historyLimitLabel,
  historyValueToSend,
  shortensRetention,
  type HistoryChoice,
} from "./rules";

export interface HistoryLimitCardProps {
  repoId: string;
  disabled: boolean;
  onBusyChange: (busy: boolean) => void;
}

const CHOICES: readonly HistoryChoice[] = ["keepAll", "keepNone", "keepDays"];

/** Shows and edits one library's version-history rule (keep_days). */
export function HistoryLimitCard({ repoId, disabled, onBusyChange }: HistoryLimitCardProps) {
  const { t } = useTranslation();
  const ids = useId();
  const generation = useRef(createGeneration()).current;
  const [value, setValue] = useState<number | null>(null);
  const [choice, setChoice] = useState<HistoryChoice | null>(null);
  const [dayText, setDayText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  /** A value that shortens retention, waiting for the administrator to confirm it. */
  const [pending, setPending] = useState<number | null>(null);

  function apply(reply: number) {
    setValue(reply);
    setChoice(historyChoiceOf(reply));
    setDayText(reply > 0 ? String(reply) : "");
  }

  useEffect(() => {
    const gen = generation.next();
    setLoading(true);
    setError(null);
    setPending(null);
    libraryHistoryLimit(repoId).then(
      (reply) => {
        if (!generation.isCurrent(gen)) return;
        apply(reply);
        setLoading(false);
      },
      (err: unknown) => {
        if (!generation.isCurrent(gen)) return;
        setError(describeError(err));
        setValue(null);
        setChoice(null);
        setDayText("");
        setLoading(false);
      },
    );
  }, [repoId, generation]);

  useEffect(() => () => generation.invalidate(), [generation]);

  async function send(next: number) {
    const gen = generation.next();
    onBusyChange(true);
    setError(null);
    try {
      const reply = await setLibraryHistoryLimit(repoId, next);
      if (generation.isCurrent(gen)) apply(reply);
    } catch (err) {
      if (generation.isCurrent(gen)) setError(describeError(err));
    } finally {
      onBusyChange(false);
    }
  }

  function save() {
    if (choice === null) return;
    const next = historyValueToSend(choice, dayText);
    if (next === null) {
      setError(t("historyLimit.wholeDaysOnly"));
      return;
    }
    if (shortensRetention(value, next)) {
      setError(null);
      setPending(next);
      return;
    }
    void send(next);
  }

  const label = historyLimitLabel(value);
  const controlsDisabled = disabled || loading;
  const unsaved = hasUnsavedHistoryChange(value, choice, dayText);

  return (
    <div className="flex flex-col gap-3" role="group" aria-labelledby={`${ids}-title`}>
      <h3 id={`${ids}-title`} className="font-semibold">
        {t("historyLimit.title")}
      </h3>
      <p className="flex items-center gap-2 text-sm">
        <History aria-hidden="true" className="size-4 -scale-x-100 text-muted-foreground" />
        <span>{t("historyLimit.current")}</span>
        <strong data-testid="history-current">
          {label.count === undefined ? t(label.key) : t(label.key, { count: label.count })}
        </strong>
      </p>
      {error !== null && (
        <p role="alert" className="text-sm text-status-error">
          {error}
        </p>
      )}
      {loading && <p role="status" className="text-sm text-muted-foreground">{t("contents.loading")}</p>}
      <fieldset className="flex flex-col gap-2" disabled={controlsDisabled}>
        <legend className="sr-only">{t("historyLimit.title")}</legend>
        {CHOICES.map((c) => (
          <div key={c} className="flex items-center gap-2 text-sm">
            <input
              id={`${ids}-${c}`}
              type="radio"
              name={`${ids}-choice`}
              checked={choice === c}
              disabled={controlsDisabled}
              onChange={() => {
                setChoice(c);
                setPending(null);
              }}
            />
            <label htmlFor={`${ids}-${c}`}>{t(`historyLimit.${c}`)}</label>
            {c === "keepDays" && (
              <Input
                aria-label={t("historyLimit.days")}
                inputMode="numeric"
                className="h-8 w-20"
                value={dayText}
                disabled={controlsDisabled || choice !== "keepDays"}
                onChange={(e) => {
                  setDayText(e.target.value);
                  setPending(null);
                }}
              />
            )}
          </div>
        ))}
      </fieldset>
      {unsaved && <p className="text-xs font-medium text-status-warning">{t("historyLimit.unsavedChange")}</p>}
      {pending !== null && (
        <ConfirmPanel
          icon={<TriangleAlert aria-hidden="true" />}
          title={t("historyLimit.shortenTitle")}
          message={t("historyLimit.shortenBody")}
          confirmLabel={t("historyLimit.shortenConfirm")}
          cancelLabel={t("historyLimit.cancel")}
          busy={disabled}
          onConfirm={() => {
            const next = pending;
            setPending(null);
            void send(next);
          }}
          onCancel={() => setPending(null)}
        />
      )}
      <div>
        <Button type="button" disabled={controlsDisabled || choice === null || pending !== null} onClick={save}>
          {t("historyLimit.save")}
        </Button>
      </div>
    </div>
  );
}
