import { KeyRound, Server, ShieldCheck } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { listProfiles, type Profile } from "../profiles/api";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input, Label } from "../ui/form";
import { sessionStore, useSessionStore } from "./sessionStore";
import { usePanel } from "../ui/use-panel";

/** Shows which connection is being signed in to; hidden when it cannot be read. */
function useProfile(profileId: string | null): Profile | null {
  const [profile, setProfile] = useState<Profile | null>(null);
  useEffect(() => {
    setProfile(null);
    if (profileId === null) return;
    let current = true;
    listProfiles().then(
      (list) => {
        if (current) setProfile((Array.isArray(list) && list.find((p) => p.id === profileId)) || null);
      },
      () => {
        if (current) setProfile(null);
      },
    );
    return () => {
      current = false;
    };
  }, [profileId]);
  return profile;
}

/** The password step and the one-time-code step of signing in. */
export function SignInPanel() {
  const { t } = useTranslation();
  const phase = useSessionStore((s) => s.phase);
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);

  const step = phase.kind === "needsCredentials" || phase.kind === "needsOtp" ? phase : null;
  const profile = useProfile(step?.profileId ?? null);
  // Cancel works while a step runs, so Escape does too.
  const panel = usePanel({ onCancel: () => sessionStore.getState().reset() });
  if (step === null) return null;
  const otpStep = step.kind === "needsOtp";

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    setBusy(true);
    try {
      if (otpStep) {
        // Sent as typed: the code is not trimmed.
        await sessionStore.getState().submitOtp(code);
        setCode("");
      } else {
        await sessionStore.getState().submitPassword(password);
        setPassword("");
      }
    } finally {
      setBusy(false);
    }
  }

  const title = t(otpStep ? "session.verify" : "session.signIn");
  return (
    <Card {...panel}>
      <CardHeader>
        <h2 className="flex items-center gap-2 text-lg font-semibold">
          {otpStep ? (
            <ShieldCheck aria-hidden="true" className="size-5" />
          ) : (
            <KeyRound aria-hidden="true" className="size-5" />
          )}
          {title}
        </h2>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        {profile !== null && (
          <div className="flex items-center gap-3 rounded-md border border-border bg-muted/40 p-3" data-testid="signin-profile">
            <Server aria-hidden="true" className="size-5 shrink-0 text-muted-foreground" />
            <div className="min-w-0">
              <p className="truncate font-medium">{profile.name}</p>
              <p className="truncate font-mono text-xs" title={profile.baseUrl}>
                {profile.baseUrl}
              </p>
              <p className="truncate font-mono text-xs text-muted-foreground">{profile.username}</p>
            </div>
          </div>
        )}
        <form onSubmit={submit} className="flex flex-col gap-4">
          {otpStep ? (
            <div className="flex flex-col gap-2">
              <Label htmlFor="otp">{t("session.otp")}</Label>
              <Input
                key="otp"
                id="otp"
                inputMode="numeric"
                autoComplete="one-time-code"
                className="font-mono"
                autoFocus
                required
                aria-describedby="otpHint"
                value={code}
                onChange={(e) => setCode(e.target.value)}
              />
              <p id="otpHint" className="text-xs text-muted-foreground">
                {t("session.otpHint")}
              </p>
            </div>
          ) : (
            <div className="flex flex-col gap-2">
              <Label htmlFor="password">{t("session.password")}</Label>
              <Input
                key="password"
                id="password"
                type="password"
                autoComplete="current-password"
                autoFocus
                required
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </div>
          )}
          {step.error && (
            <p role="alert" className="text-sm text-destructive">
              {step.error}
            </p>
          )}
          <div className="flex flex-wrap gap-2">
            <Button type="submit" disabled={busy}>
              {title}
            </Button>
            <Button type="button" variant="outline" onClick={() => sessionStore.getState().reset()}>
              {t("profiles.cancel")}
            </Button>
          </div>
        </form>
      </CardContent>
    </Card>
  );
}
