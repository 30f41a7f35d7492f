import { Trash2 } from "lucide-react";
import { useEffect, useId, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { Button } from "../ui/button";
import { Input, Label } from "../ui/form";
import { countGroupLibraries, deleteGroup } from "./api";
import type { Group } from "./types";
import { usePanel } from "../ui/use-panel";

export interface DeleteGroupPanelProps {
  group: Group;
  onDone: () => void;
  onCancel: () => void;
}

export function DeleteGroupPanel({ group, onDone, onCancel }: DeleteGroupPanelProps) {
  const { t } = useTranslation();
  const ids = useId();
  const [libraryCount, setLibraryCount] = useState<number | null>(null);
  const [typed, setTyped] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    setLibraryCount(null);
    countGroupLibraries(group.id).then(
      (n) => {
        if (current) setLibraryCount(n);
      },
      // Without a count the panel simply shows no count line.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [group.id]);

  // Case and spaces count: the name must be typed exactly.
  const confirmed = typed === group.name;

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!confirmed || sending) return;
    setSending(true);
    setError(null);
    try {
      await deleteGroup(group.id);
      setSending(false);
      onDone();
    } catch (err) {
      setSending(false);
      setError(describeError(err));
    }
  }

  const panel = usePanel({ onCancel, busy: sending });
  return (
    <div
      {...panel}
      role="group"
      aria-label={t("groups.deleteTitle")}
      className="flex flex-col gap-3 rounded-lg border border-status-error bg-card p-4"
    >
      <div className="flex items-center gap-2 font-medium text-status-error">
        <Trash2 aria-hidden="true" className="size-4" />
        <h2>{t("groups.deleteTitle")}</h2>
      </div>
      <p className="text-sm">{t("groups.deleteWarning")}</p>
      {libraryCount !== null && (
        <p className="text-sm font-medium">
          {libraryCount === 0 ? t("groups.noLibraries") : t("groups.deleteLibraryCount", { count: libraryCount })}
        </p>
      )}
      <form className="flex flex-col gap-2" onSubmit={submit}>
        <Label htmlFor={`${ids}-confirm`}>
          {t("groups.deleteConfirmHint")} <span className="font-mono">{group.name}</span>
        </Label>
        <Input
          id={`${ids}-confirm`}
          value={typed}
          disabled={sending}
          autoComplete="off"
          onChange={(e) => setTyped(e.target.value)}
        />
        {error && (
          <p role="alert" className="text-sm text-status-error">
            {error}
          </p>
        )}
        <div className="flex gap-2">
          <Button type="submit" variant="destructive" disabled={!confirmed || sending}>
            {t("groups.delete")}
          </Button>
          <Button type="button" variant="ghost" disabled={sending} onClick={onCancel}>
            {t("groups.cancel")}
          </Button>
        </div>
      </form>
    </div>
  );
}
