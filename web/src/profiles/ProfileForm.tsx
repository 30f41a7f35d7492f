import { Pencil, Plus } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { bytesToGb, gbToBytes } from "../lib/format";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input, Label } from "../ui/form";
import type { Profile, ProfileInput } from "./api";
import { usePanel } from "../ui/use-panel";

/** The capacity field's text in bytes; anything but a positive number means "not given". */
export function capacityBytes(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const gb = Number(trimmed);
  if (!Number.isFinite(gb) || gb <= 0) return null;
  return gbToBytes(gb);
}

export interface ProfileFormProps {
  initial?: Profile;
  onSubmit: (input: ProfileInput) => Promise<unknown>;
  onCancel: () => void;
}

export function ProfileForm({ initial, onSubmit, onCancel }: ProfileFormProps) {
  const panel = usePanel({ onCancel });
  const { t } = useTranslation();
  const [name, setName] = useState(initial?.name ?? "");
  const [baseUrl, setBaseUrl] = useState(initial?.baseUrl ?? "");
  const [username, setUsername] = useState(initial?.username ?? "");
  const [capacity, setCapacity] = useState(
    initial?.diskCapacityBytes == null ? "" : String(bytesToGb(initial.diskCapacityBytes)),
  );
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    setSubmitting(true);
    setError(null);
    // The texts go as typed: the native side trims and checks them.
    const input: ProfileInput = { name, baseUrl, username, diskCapacityBytes: capacityBytes(capacity) };
    try {
      await onSubmit(input);
    } catch (err) {
      setError(describeError(err));
    } finally {
      setSubmitting(false);
    }
  }

  const editing = initial !== undefined;
  return (
    <Card {...panel}>
      <CardHeader>
        <h2 className="flex items-center gap-2 text-lg font-semibold">
          {editing ? <Pencil aria-hidden="true" className="size-5" /> : <Plus aria-hidden="true" className="size-5" />}
          {t(editing ? "profiles.editTitle" : "profiles.addTitle")}
        </h2>
      </CardHeader>
      <CardContent>
        <form onSubmit={submit} className="flex flex-col gap-4">
          <div className="flex flex-col gap-2">
            <Label htmlFor="name">{t("profiles.name")}</Label>
            <Input
              id="name"
              required
              placeholder={t("profiles.namePlaceholder")}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="baseUrl">{t("profiles.baseUrl")}</Label>
            <Input
              id="baseUrl"
              required
              placeholder={t("profiles.baseUrlPlaceholder")}
              value={baseUrl}
              onChange={(e) => setBaseUrl(e.target.value)}
            />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="username">{t("profiles.username")}</Label>
            <Input
              id="username"
              required
              placeholder={t("profiles.usernamePlaceholder")}
              value={username}
              onChange={(e) => setUsername(e.target.value)}
            />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="diskCapacity">{t("profiles.diskCapacity")}</Label>
            <Input
              id="diskCapacity"
              type="number"
              min="0"
              step="any"
              aria-describedby="diskCapacityHint"
              value={capacity}
              onChange={(e) => setCapacity(e.target.value)}
            />
            <p id="diskCapacityHint" className="text-xs text-muted-foreground">
              {t("profiles.diskCapacityHint")}
            </p>
          </div>
          {error !== null && (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          )}
          <div className="flex flex-wrap gap-2">
            <Button type="submit" disabled={submitting}>
              {t("profiles.save")}
            </Button>
            <Button type="button" variant="outline" onClick={onCancel}>
              {t("profiles.cancel")}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
