import { useId, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input, Label } from "../ui/form";
import { transferGroupOwner } from "./api";
import type { Group } from "./types";
import { usePanel } from "../ui/use-panel";

export interface TransferOwnerPanelProps {
  groupId: number;
  onDone: (group: Group) => void;
  onCancel: () => void;
}

export function TransferOwnerPanel({ groupId, onDone, onCancel }: TransferOwnerPanelProps) {
  const { t } = useTranslation();
  const ids = useId();
  const [owner, setOwner] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (sending || owner.trim() === "") return;
    setSending(true);
    setError(null);
    try {
      const group = await transferGroupOwner(groupId, owner);
      setSending(false);
      onDone(group);
    } catch (err) {
      setSending(false);
      setError(describeError(err));
    }
  }

  const panel = usePanel({ onCancel, busy: sending });
  return (
    <Card {...panel} role="group" aria-label={t("groups.transferTitle")}>
      <CardHeader>
        <h2 className="font-semibold">{t("groups.transferTitle")}</h2>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-3" onSubmit={submit}>
          <Label htmlFor={`${ids}-owner`}>{t("groups.newOwnerEmail")}</Label>
          <Input
            id={`${ids}-owner`}
            type="text"
            inputMode="email"
            autoComplete="off"
            autoCapitalize="none"
            spellCheck={false}
            value={owner}
            disabled={sending}
            aria-describedby={`${ids}-hint`}
            onChange={(e) => setOwner(e.target.value)}
          />
          <p id={`${ids}-hint`} className="text-xs text-muted-foreground">
            {t("groups.transferHint")}
          </p>
          {error && (
            <p role="alert" className="text-sm text-status-error">
              {error}
            </p>
          )}
          <div className="flex gap-2">
            <Button type="submit" disabled={sending || owner.trim() === ""}>
              {t("groups.transfer")}
            </Button>
            <Button type="button" variant="ghost" disabled={sending} onClick={onCancel}>
              {t("groups.cancel")}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
