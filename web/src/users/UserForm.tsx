import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input, Label } from "../ui/form";
import { showToast } from "../ui/toast-store";
import { createUser, updateUser, type NewUserInput, type User, type UserUpdateInput } from "./api";
import { parseQuotaMb, quotaMbText } from "./display";
import { GrantAdminPanel } from "./AccountPanels";
import { ErrorLine } from "./parts";
import { usePanel } from "../ui/use-panel";

export interface UserFormProps {
  /** The account to edit; absent to create one. */
  initial?: User;
  onDone(): void;
  onCancel(): void;
}

export function UserForm({ initial, onDone, onCancel }: UserFormProps) {
  const { t } = useTranslation();
  const editing = initial !== undefined;
  const startQuota = quotaMbText(initial?.quotaTotal);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [name, setName] = useState(initial?.name ?? "");
  const [quota, setQuota] = useState(startQuota);
  const [isStaff, setIsStaff] = useState(false);
  const [confirmingAdmin, setConfirmingAdmin] = useState(false);
  const [busy, setBusy] = useState(false);
  const panel = usePanel({ onCancel, busy });
  const [error, setError] = useState<string | null>(null);

  async function save() {
    setError(null);
    setBusy(true);
    try {
      if (initial) {
        const input: UserUpdateInput = { name };
        if (quota.trim() !== startQuota.trim()) {
          const parsed = parseQuotaMb(quota);
          if (!parsed.ok) {
            setError(t("users.invalidQuotaMb"));
            return;
          }
          input.quotaTotalMb = parsed.empty ? null : parsed.mb;
        }
        await updateUser(initial.email, input);
        showToast(t("feedback.saved"));
      } else {
        const parsed = parseQuotaMb(quota);
        if (!parsed.ok) {
          setError(t("users.invalidQuotaMb"));
          return;
        }
        const input: NewUserInput = { email, password, isStaff };
        if (name !== "") input.name = name;
        if (!parsed.empty) input.quotaTotalMb = parsed.mb;
        await createUser(input);
        showToast(t("feedback.userCreated", { name: email }));
      }
      onDone();
    } catch (err) {
      setError(describeError(err));
    } finally {
      setBusy(false);
    }
  }

  function onSubmit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    if (!editing && isStaff) {
      setConfirmingAdmin(true);
      return;
    }
    void save();
  }

  if (confirmingAdmin) {
    return (
      <GrantAdminPanel
        name={name !== "" ? name : email}
        busy={false}
        onConfirm={() => {
          setConfirmingAdmin(false);
          void save();
        }}
        onCancel={() => setConfirmingAdmin(false)}
      />
    );
  }

  return (
    <Card {...panel}>
      <CardHeader>
        <h2 className="text-lg font-semibold">{t(editing ? "users.editTitle" : "users.createTitle")}</h2>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-4" onSubmit={onSubmit}>
          <div className="flex flex-col gap-2">
            <Label htmlFor="user-form-email">{t(editing ? "users.loginIdentifier" : "users.email")}</Label>
            {editing ? (
              <Input id="user-form-email" value={initial.email} disabled readOnly />
            ) : (
              <Input
                id="user-form-email"
                type="text"
                inputMode="email"
                autoComplete="off"
                autoCapitalize="none"
                spellCheck={false}
                required
                autoFocus
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            )}
          </div>
          {!editing && (
            <div className="flex flex-col gap-2">
              <Label htmlFor="user-form-password">{t("users.password")}</Label>
              <Input
                id="user-form-password"
                type="password"
                required
                autoComplete="new-password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </div>
          )}
          <div className="flex flex-col gap-2">
            <Label htmlFor="user-form-name">{t("users.name")}</Label>
            <Input id="user-form-name" value={name} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="user-form-quota">{t("users.quotaMb")}</Label>
            <Input
              id="user-form-quota"
              inputMode="numeric"
              value={quota}
              onChange={(e) => setQuota(e.target.value)}
            />
          </div>
          {!editing && (
            <div className="flex items-start gap-2">
              <input
                id="user-form-admin"
                type="checkbox"
                className="mt-0.5 size-4"
                checked={isStaff}
                onChange={(e) => setIsStaff(e.target.checked)}
              />
              <div className="flex flex-col gap-1">
                <Label htmlFor="user-form-admin">{t("users.createAsAdmin")}</Label>
                <span className="text-xs text-muted-foreground">{t("users.createAsAdminHint")}</span>
              </div>
            </div>
          )}
          <ErrorLine message={error} />
          <div className="flex gap-2">
            <Button type="submit" disabled={busy}>
              {t("users.save")}
            </Button>
            <Button type="button" variant="ghost" onClick={onCancel}>
              {t("users.cancel")}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
