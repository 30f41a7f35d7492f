import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { Button } from "../ui/button";
import { addGroupMembers } from "./api";
import { MemberPicker } from "./MemberPicker";
import { pastedAddresses } from "./members";
import type { AddMembersResult } from "./types";
import { usePanel } from "../ui/use-panel";

/** The result's confirmation reads the same in every language. */
const OK_LABEL = "OK";

export interface AddMembersPanelProps {
  groupId: number;
  onDone: () => void;
  onCancel: () => void;
}

export function AddMembersPanel({ groupId, onDone, onCancel }: AddMembersPanelProps) {
  const { t } = useTranslation();
  const ids = useId();
  const [mode, setMode] = useState<"pick" | "paste">("pick");
  const [pasted, setPasted] = useState("");
  const [picked, setPicked] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<AddMembersResult | null>(null);

  async function add(emails: string[]) {
    if (emails.length === 0 || busy) return;
    setBusy(true);
    setError(null);
    try {
      setResult(await addGroupMembers(groupId, emails));
    } catch (err) {
      setError(describeError(err));
    } finally {
      setBusy(false);
    }
  }

  const toggle = (email: string) =>
    setPicked((list) => (list.includes(email) ? list.filter((e) => e !== email) : [...list, email]));

  const panel = usePanel({ onCancel: result ? onDone : onCancel, busy });

  if (result) {
    return (
      <div {...panel} role="group" aria-label={t("groups.addMembers")} className="flex flex-col gap-3 rounded-lg border border-border p-4">
        <p className="text-sm font-medium">{t("groups.addedCount", { count: result.success.length })}</p>
        {result.failed.length > 0 && (
          <div className="flex flex-col gap-1">
            <p className="text-sm font-medium text-status-error">
              {t("groups.failedCount", { count: result.failed.length })}
            </p>
            <ul className="flex flex-col gap-1 text-sm">
              {result.failed.map((f, i) => (
                <li key={`${i}-${f.email}`}>
                  <span className="font-mono">{f.email}</span>
                  {" — "}
                  {f.errorMsg}
                </li>
              ))}
            </ul>
          </div>
        )}
        <div>
          <Button type="button" onClick={onDone}>
            {OK_LABEL}
          </Button>
        </div>
      </div>
    );
  }

  const pasteList = pastedAddresses(pasted);
  return (
    <div {...panel} role="group" aria-label={t("groups.addMembers")} className="flex flex-col gap-3 rounded-lg border border-border p-4">
      <div role="radiogroup" aria-label={t("groups.addMembers")} className="flex gap-4 text-sm">
        <label className="flex items-center gap-2">
          <input
            type="radio"
            name="add-members-mode"
            value="pick"
            checked={mode === "pick"}
            onChange={() => setMode("pick")}
          />
          {t("groups.pickFromList")}
        </label>
        <label className="flex items-center gap-2">
          <input
            type="radio"
            name="add-members-mode"
            value="paste"
            checked={mode === "paste"}
            onChange={() => setMode("paste")}
          />
          {t("groups.pasteAddresses")}
        </label>
      </div>

      {mode === "pick" ? (
        <MemberPicker groupId={groupId} selected={picked} onToggle={toggle} onAdd={() => void add(picked)} busy={busy} />
      ) : (
        <div className="flex flex-col gap-2">
          <label htmlFor={`${ids}-paste`} className="text-sm text-muted-foreground">
            {t("groups.addMembersHint")}
          </label>
          <textarea
            id={`${ids}-paste`}
            rows={6}
            value={pasted}
            onChange={(e) => setPasted(e.target.value)}
            className="w-full rounded-md border border-input bg-background px-3 py-2 font-mono text-sm"
          />
          <div>
            <Button type="button" disabled={busy || pasted.trim() === ""} onClick={() => void add(pasteList)}>
              {t("groups.addMembers")}
            </Button>
          </div>
        </div>
      )}

      {error && (
        <p role="alert" className="text-sm text-status-error">
          {error}
        </p>
      )}
      <div>
        <Button type="button" variant="ghost" disabled={busy} onClick={onCancel}>
          {t("groups.cancel")}
        </Button>
      </div>
    </div>
  );
}
