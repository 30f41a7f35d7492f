import { useId, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input, Label } from "../ui/form";
import { showToast } from "../ui/toast-store";
import { createGroup, renameGroup } from "./api";
import type { Group } from "./types";
import { usePanel } from "../ui/use-panel";

export type GroupFormProps =
  | { mode: "create"; onDone: () => void; onCancel: () => void }
  | { mode: "rename"; group: Group; onDone: () => void; onCancel: () => void };

/** Creates a group or renames one. Texts go out as typed: the native side trims and checks them. */
export function GroupForm(props: GroupFormProps) {
  const { t } = useTranslation();
  const ids = useId();
  const [name, setName] = useState(props.mode === "rename" ? props.group.name : "");
  const [owner, setOwner] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const creating = props.mode === "create";
  const canSave = !saving && name.trim() !== "" && (!creating || owner.trim() !== "");

  async function save(event: FormEvent) {
    event.preventDefault();
    if (!canSave) return;
    setSaving(true);
    setError(null);
    try {
      if (props.mode === "create") {
        await createGroup(name, owner);
        showToast(t("feedback.groupCreated", { name }));
      } else {
        await renameGroup(props.group.id, name);
        showToast(t("feedback.renamed", { name }));
      }
      setSaving(false);
      props.onDone();
    } catch (err) {
      setSaving(false);
      setError(describeError(err));
    }
  }

  const title = creating ? t("groups.createTitle") : t("groups.renameTitle");
  const panel = usePanel({ onCancel: props.onCancel, busy: saving });
  return (
    <Card {...panel} role="group" aria-label={title}>
      <CardHeader>
        <h2 className="font-semibold">{title}</h2>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-4" onSubmit={save}>
          <div className="flex flex-col gap-2">
            <Label htmlFor={`${ids}-name`}>{t("groups.groupName")}</Label>
            <Input id={`${ids}-name`} value={name} disabled={saving} onChange={(e) => setName(e.target.value)} />
          </div>
          {creating && (
            <div className="flex flex-col gap-2">
              <Label htmlFor={`${ids}-owner`}>{t("groups.ownerEmail")}</Label>
              <Input
                id={`${ids}-owner`}
                type="text"
                inputMode="email"
                autoComplete="off"
                autoCapitalize="none"
                spellCheck={false}
                value={owner}
                disabled={saving}
                onChange={(e) => setOwner(e.target.value)}
              />
            </div>
          )}
          {error && (
            <p role="alert" className="text-sm text-status-error">
              {error}
            </p>
          )}
          <div className="flex gap-2">
            <Button type="submit" disabled={!canSave}>
              {t("groups.save")}
            </Button>
            <Button type="button" variant="ghost" disabled={saving} onClick={props.onCancel}>
              {t("groups.cancel")}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
