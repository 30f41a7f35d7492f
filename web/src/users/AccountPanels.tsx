import { Check, Copy, KeyRound, Mail, ShieldCheck, Trash2 } from "lucide-react";
import { useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { sessionStore } from "../session/sessionStore";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input, Label } from "../ui/form";
import { deleteUser, resetUserPassword, setUserPassword, type PasswordResetOutcome, type User } from "./api";
import { displayAddress, isSelfAccount } from "./display";
import { ErrorLine } from "./parts";
import { usePanel } from "../ui/use-panel";

/** The signed-in administrator's canonical address, or "" when not connected. */
export function signedInEmail(): string {
  const phase = sessionStore.getState().phase;
  return phase.kind === "connected" ? phase.session.canonicalEmail : "";
}

export interface GrantAdminPanelProps {
  name: string;
  busy: boolean;
  onConfirm(): void;
  onCancel(): void;
}

export function GrantAdminPanel({ name, busy, onConfirm, onCancel }: GrantAdminPanelProps) {
  const { t } = useTranslation();
  const panel = usePanel({ onCancel, busy });
  return (
    <Card {...panel} role="group" aria-label={t("users.grantAdminTitle")} className="border-status-warning">
      <CardHeader>
        <h2 className="flex items-center gap-2 text-lg font-semibold">
          <ShieldCheck className="size-5 text-status-warning" aria-hidden="true" />
          {t("users.grantAdminTitle")}
        </h2>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <p className="text-sm">{t("users.grantAdminBody", { name })}</p>
        <div className="flex gap-2">
          <Button type="button" disabled={busy} onClick={onConfirm}>
            {t("users.grantAdminConfirm")}
          </Button>
          <Button type="button" variant="ghost" disabled={busy} onClick={onCancel}>
            {t("users.cancel")}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

/** "Email address: …" when the shown address differs, then always the login identifier. */
function IdentityLines({ user }: { user: User }) {
  const { t } = useTranslation();
  const address = displayAddress(user.contactEmail, user.email);
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
      {address !== user.email && (
        <>
          <dt className="text-muted-foreground">{t("users.realEmail")}</dt>
          <dd className="font-mono">{address}</dd>
        </>
      )}
      <dt className="text-muted-foreground">{t("users.loginIdentifier")}</dt>
      <dd className="font-mono">{user.email}</dd>
    </dl>
  );
}

/** Matches the login address, ignoring case and blanks around the typed text. */
function typedLoginMatches(typed: string, email: string): boolean {
  return typed.trim().toLowerCase() === email.trim().toLowerCase();
}

export interface DeleteUserPanelProps {
  user: User;
  onDone(): void;
  onCancel(): void;
  onDeactivateInstead(): void;
}

export function DeleteUserPanel({ user, onDone, onCancel, onDeactivateInstead }: DeleteUserPanelProps) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const sameAddress = displayAddress(user.contactEmail, user.email) === user.email;
  const matches = typed.trim().toLowerCase() === user.email.toLowerCase();
  const panel = usePanel({ onCancel, busy });

  async function onSubmit(event: FormEvent) {
    event.preventDefault();
    if (!matches || busy) return;
    setBusy(true);
    setError(null);
    try {
      await deleteUser(user.email);
      onDone();
    } catch (err) {
      setError(describeError(err));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Card {...panel} role="group" aria-label={t("users.deleteTitle")} className="border-destructive">
      <CardHeader>
        <h2 className="flex items-center gap-2 text-lg font-semibold text-destructive">
          <Trash2 className="size-5" aria-hidden="true" />
          {t("users.deleteTitle")}
        </h2>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-4" onSubmit={onSubmit}>
          <p className="text-sm">{t("users.deleteWarning")}</p>
          {user.isActive && <p className="text-sm text-muted-foreground">{t("users.deleteSuggestDeactivate")}</p>}
          <IdentityLines user={user} />
          <div className="flex flex-col gap-2">
            <Label htmlFor="delete-user-typed">
              {t(sameAddress ? "users.deleteTypeEmail" : "users.deleteTypeIdentifier")}
            </Label>
            <Input
              id="delete-user-typed"
              autoFocus
              autoComplete="off"
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
            />
          </div>
          <ErrorLine message={error} />
          <div className="flex flex-wrap gap-2">
            <Button type="submit" variant="destructive" disabled={!matches || busy}>
              {t("users.deleteConfirm")}
            </Button>
            {user.isActive && (
              <Button type="button" variant="outline" disabled={busy} onClick={onDeactivateInstead}>
                {t("users.deactivate")}
              </Button>
            )}
            <Button type="button" variant="ghost" onClick={onCancel}>
              {t("users.cancel")}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}

type ResetStep =
  | { kind: "selfGate" }
  | { kind: "chooseMethod" }
  | { kind: "done"; via: "manual" }
  | { kind: "done"; via: "email"; outcome: PasswordResetOutcome };

export interface ResetPasswordPanelProps {
  user: User;
  onClose(): void;
}

/**
 * Resets a password by an e-mailed link or by one typed twice. A password the
 * server generates lives only in this panel's state and is gone once it closes.
 */
export function ResetPasswordPanel({ user, onClose }: ResetPasswordPanelProps) {
  const { t } = useTranslation();
  const [step, setStep] = useState<ResetStep>(() =>
    isSelfAccount(signedInEmail(), user.email) ? { kind: "selfGate" } : { kind: "chooseMethod" },
  );
  const [gateText, setGateText] = useState("");
  const [revealed, setRevealed] = useState(false);
  const [first, setFirst] = useState("");
  const [second, setSecond] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const address = displayAddress(user.contactEmail, user.email);
  const sameAddress = address === user.email;
  const contact = user.contactEmail.trim();
  const panel = usePanel({ onCancel: onClose, busy });

  async function run(action: () => Promise<ResetStep>) {
    setBusy(true);
    setError(null);
    try {
      setStep(await action());
    } catch (err) {
      setError(describeError(err));
    } finally {
      setBusy(false);
    }
  }

  const sendLink = () =>
    run(async () => ({ kind: "done", via: "email", outcome: await resetUserPassword(user.email) }));
  const saveManual = () =>
    run(async () => {
      await setUserPassword(user.email, first);
      return { kind: "done", via: "manual" };
    });

  if (step.kind === "selfGate") {
    const unlocked = typedLoginMatches(gateText, user.email);
    return (
      <Card {...panel} role="group" aria-label={t("users.resetPassword")} className="border-destructive">
        <CardContent className="flex flex-col gap-4 pt-6">
          <p className="text-sm font-medium text-destructive">{t("users.resetSelfWarning")}</p>
          <IdentityLines user={user} />
          <form
            className="flex flex-col gap-4"
            onSubmit={(e) => {
              e.preventDefault();
              if (unlocked) setStep({ kind: "chooseMethod" });
            }}
          >
            <div className="flex flex-col gap-2">
              <Label htmlFor="reset-self-typed">
                {t(sameAddress ? "users.resetSelfTypeEmail" : "users.resetSelfTypeIdentifier")}
              </Label>
              <Input
                id="reset-self-typed"
                autoFocus
                autoComplete="off"
                value={gateText}
                onChange={(e) => setGateText(e.target.value)}
              />
            </div>
            <div className="flex gap-2">
              <Button type="submit" disabled={!unlocked}>
                {t("users.resetContinue")}
              </Button>
              <Button type="button" variant="ghost" onClick={onClose}>
                {t("users.cancel")}
              </Button>
            </div>
          </form>
        </CardContent>
      </Card>
    );
  }

  if (step.kind === "done") {
    return (
      <Card {...panel} role="group" aria-label={t("users.resetPassword")}>
        <CardContent className="flex flex-col gap-4 pt-6">
          {step.via === "manual" ? (
            <DoneTitle icon={<Check className="size-5 text-status-active" aria-hidden="true" />} title={t("users.resetManualDoneTitle")} address={address}>
              <p className="text-sm">{t("users.resetManualDoneBody")}</p>
            </DoneTitle>
          ) : step.outcome.kind === "emailedLink" ? (
            <DoneTitle icon={<Mail className="size-5 text-status-active" aria-hidden="true" />} title={t("users.resetEmailedTitle")} address={address}>
              <p className="text-sm">{t("users.resetEmailedBody")}</p>
              <p className="text-sm text-muted-foreground">{step.outcome.tip}</p>
            </DoneTitle>
          ) : (
            <DoneTitle icon={<KeyRound className="size-5" aria-hidden="true" />} title={t("users.resetTitle")} address={address}>
              <NewPasswordBox password={step.outcome.password} />
            </DoneTitle>
          )}
          <div>
            <Button type="button" onClick={onClose}>
              {t("users.close")}
            </Button>
          </div>
        </CardContent>
      </Card>
    );
  }

  const mismatch = second !== "" && second !== first;
  return (
    <Card {...panel} role="group" aria-label={t("users.resetPassword")}>
      <CardHeader>
        <h2 className="text-lg font-semibold">{t("users.resetChooseMethodHeading")}</h2>
        <p className="text-sm text-muted-foreground">{address}</p>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <section className="flex flex-col gap-2 rounded-md border border-border p-4">
          <h3 className="font-medium">{t("users.resetMethodEmailTitle")}</h3>
          {contact !== "" ? (
            <>
              <p className="text-sm">{t("users.resetMethodEmailBody", { email: contact })}</p>
              <div>
                <Button type="button" variant="outline" disabled={busy} onClick={() => void sendLink()}>
                  {t("users.resetMethodEmailSend")}
                </Button>
              </div>
            </>
          ) : (
            <p className="text-sm text-muted-foreground">{t("users.resetMethodEmailUnavailable")}</p>
          )}
        </section>
        <section className="flex flex-col gap-2 rounded-md border border-border p-4">
          <h3 className="font-medium">{t("users.resetMethodManualTitle")}</h3>
          <p className="text-sm">{t("users.resetMethodManualBody")}</p>
          {!revealed ? (
            <div>
              <Button type="button" variant="outline" disabled={busy} onClick={() => setRevealed(true)}>
                {t("users.resetMethodManualReveal")}
              </Button>
            </div>
          ) : (
            <form
              className="flex flex-col gap-3"
              onSubmit={(e) => {
                e.preventDefault();
                if (!busy && first !== "" && first === second) void saveManual();
              }}
            >
              <div className="flex flex-col gap-2">
                <Label htmlFor="reset-new-password">{t("users.newPasswordLabel")}</Label>
                <Input
                  id="reset-new-password"
                  type="password"
                  autoFocus
                  autoComplete="new-password"
                  value={first}
                  onChange={(e) => setFirst(e.target.value)}
                />
              </div>
              <div className="flex flex-col gap-2">
                <Label htmlFor="reset-repeat-password">{t("users.repeatPasswordLabel")}</Label>
                <Input
                  id="reset-repeat-password"
                  type="password"
                  autoComplete="new-password"
                  value={second}
                  onChange={(e) => setSecond(e.target.value)}
                />
              </div>
              {mismatch && <p className="text-sm text-status-error">{t("users.passwordMismatch")}</p>}
              <div>
                <Button type="submit" disabled={busy || first === "" || first !== second}>
                  {t("users.resetMethodManualSave")}
                </Button>
              </div>
            </form>
          )}
        </section>
        <ErrorLine message={error} />
        <div>
          <Button type="button" variant="ghost" disabled={busy} onClick={onClose}>
            {t("users.cancel")}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

function DoneTitle({
  icon,
  title,
  address,
  children,
}: {
  icon: ReactNode;
  title: string;
  address: string;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-3">
      <div>
        <h2 className="flex items-center gap-2 text-lg font-semibold">
          {icon}
          {title}
        </h2>
        <p className="text-sm text-muted-foreground">{address}</p>
      </div>
      {children}
    </div>
  );
}

function NewPasswordBox({ password }: { password: string }) {
  const { t } = useTranslation();
  const [copy, setCopy] = useState<"idle" | "copied" | "failed">("idle");

  async function onCopy() {
    try {
      await navigator.clipboard.writeText(password);
      setCopy("copied");
    } catch {
      setCopy("failed");
    }
  }

  return (
    <div className="flex flex-col gap-3">
      <output
        data-testid="new-password"
        className="select-all break-all rounded-md border border-border bg-muted px-4 py-3 font-mono text-2xl"
      >
        {password}
      </output>
      <p className="text-sm font-medium text-destructive">{t("users.resetWarning")}</p>
      <p className="text-sm font-medium text-destructive">{t("users.resetEmailFallbackNotice")}</p>
      <div>
        <Button type="button" variant="outline" onClick={() => void onCopy()}>
          <Copy className="size-4" aria-hidden="true" />
          {t(copy === "copied" ? "users.copied" : "users.copy")}
        </Button>
      </div>
      {copy === "failed" && (
        <p role="alert" className="text-sm text-status-error">
          {t("users.copyFailed")}
        </p>
      )}
    </div>
  );
}
