import { CircleAlert, CircleCheck, LoaderCircle, Server, ShieldCheck } from "lucide-react";
import { useId, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input, Label } from "../ui/form";
import type { NasConnection, NasConnectionInput } from "./api";
import { nasStore, useNasStore } from "./nasStore";
import { isTailscaleIp } from "./selection";
import { usePanel } from "../ui/use-panel";

export interface NasSettingsFormProps {
  /** The saved connection; absent while setting up. */
  initial?: NasConnection;
  hasPassword: boolean;
  onSaved: () => void;
  onCancel?: () => void;
}

/** The record the form sends: trimmed texts, an empty port as 0. */
export function formInput(values: {
  host: string;
  port: string;
  username: string;
  remotePath: string;
  showRootLabel: boolean;
  pin: string | null;
}): NasConnectionInput {
  const port = values.port.trim();
  return {
    tailscaleHost: values.host.trim(),
    port: port === "" ? 0 : Number(port),
    username: values.username.trim(),
    remotePath: values.remotePath.trim(),
    showRootLabel: values.showRootLabel,
    certificatePin: values.pin,
  };
}

/** The typed password, or null (keep the stored one) when the field is empty. */
export function passwordToSend(typed: string): string | null {
  return typed === "" ? null : typed;
}

function Hint({ children, tone }: { children: string; tone?: "info" }) {
  return <p className={tone === "info" ? "text-xs text-status-info" : "text-xs text-muted-foreground"}>{children}</p>;
}

export function NasSettingsForm({ initial, hasPassword, onSaved, onCancel }: NasSettingsFormProps) {
  const { t } = useTranslation();
  const id = useId();
  const loading = useNasStore((s) => s.loading);
  const error = useNasStore((s) => s.error);
  const testPhase = useNasStore((s) => s.testPhase);
  const [host, setHost] = useState(initial?.tailscaleHost ?? "");
  const [port, setPort] = useState(initial ? String(initial.port) : "5001");
  const [username, setUsername] = useState(initial?.username ?? "");
  const [remotePath, setRemotePath] = useState(initial?.remotePath ?? "");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [showRootLabel, setShowRootLabel] = useState(initial?.showRootLabel ?? false);
  const [pin, setPin] = useState<string | null>(initial?.certificatePin ?? null);
  const panel = usePanel({ onCancel, moveFocus: onCancel !== undefined });

  const input = () => formInput({ host, port, username, remotePath, showRootLabel, pin });
  // The stored password belongs to the saved host, port and account only.
  const sameTarget =
    initial !== undefined &&
    host.trim().toLowerCase() === initial.tailscaleHost.trim().toLowerCase() &&
    port.trim() === String(initial.port) &&
    username.trim() === initial.username;
  // Leaving the field empty keeps the stored password only for that same target.
  const keepsStored = hasPassword && sameTarget;
  const passwordRequired = !keepsStored;

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!event.currentTarget.checkValidity()) return;
    const saved = await nasStore.getState().save(input(), passwordToSend(password));
    setPassword("");
    if (saved) onSaved();
  }

  function runTest(withPin: string | null = pin) {
    void nasStore.getState().test({ ...input(), certificatePin: withPin }, passwordToSend(password));
  }

  function trust(fingerprint: string) {
    setPin(fingerprint);
    runTest(fingerprint);
  }

  function sendCode() {
    const typed = code;
    setCode("");
    void nasStore.getState().submitOtp(typed);
  }

  const field = (name: string) => `${id}-${name}`;

  return (
    <Card {...panel}>
      <CardHeader>
        <h2 className="flex items-center gap-2 text-lg font-semibold">
          <Server aria-hidden="true" className="size-5" />
          {initial ? t("nas.editTitle") : t("nas.setupTitle")}
        </h2>
      </CardHeader>
      <CardContent>
        <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)}>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={field("host")}>{t("nas.host")}</Label>
            <Input
              id={field("host")}
              value={host}
              required
              placeholder={t("nas.hostPlaceholder")}
              onChange={(e) => setHost(e.target.value)}
            />
            <Hint>{t("nas.hostHint")}</Hint>
            {isTailscaleIp(host) && <Hint tone="info">{t("nas.hostTailscaleIp")}</Hint>}
          </div>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={field("port")}>{t("nas.port")}</Label>
            <Input
              id={field("port")}
              type="number"
              min={1}
              max={65535}
              step={1}
              required
              value={port}
              onChange={(e) => setPort(e.target.value)}
              className="w-32"
            />
            <Hint>{t("nas.portHint")}</Hint>
          </div>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={field("user")}>{t("nas.username")}</Label>
            <Input
              id={field("user")}
              value={username}
              required
              placeholder={t("nas.usernamePlaceholder")}
              onChange={(e) => setUsername(e.target.value)}
            />
          </div>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={field("password")}>{t("nas.password")}</Label>
            <Input
              id={field("password")}
              type="password"
              autoComplete="off"
              value={password}
              required={passwordRequired}
              placeholder={keepsStored ? "••••••••" : undefined}
              onChange={(e) => setPassword(e.target.value)}
            />
            <Hint>{keepsStored ? t("nas.passwordKeepHint") : t("nas.passwordHint")}</Hint>
          </div>
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={field("path")}>{t("nas.remotePath")}</Label>
            <Input
              id={field("path")}
              value={remotePath}
              required
              placeholder={t("nas.remotePathPlaceholder")}
              onChange={(e) => setRemotePath(e.target.value)}
            />
            <Hint>{t("nas.remotePathHint")}</Hint>
          </div>
          <div className="flex flex-col gap-1.5">
            <label className="flex items-center gap-2 text-sm font-medium">
              <input type="checkbox" checked={showRootLabel} onChange={(e) => setShowRootLabel(e.target.checked)} />
              {t("nas.showRootLabel")}
            </label>
            <Hint>{t("nas.showRootLabelHint")}</Hint>
          </div>
          {pin !== null && (
            <div className="flex flex-col gap-1.5 rounded-md border border-border p-3">
              <span className="flex items-center gap-2 text-sm font-medium">
                <ShieldCheck aria-hidden="true" className="size-4" />
                {t("nas.trustedCertificate")}
              </span>
              <code className="break-all font-mono text-xs">{pin}</code>
              <Hint>{t("nas.trustedCertificateHint")}</Hint>
              <div>
                <Button type="button" variant="outline" size="sm" onClick={() => setPin(null)}>
                  {t("nas.forgetCertificate")}
                </Button>
              </div>
            </div>
          )}
          {error && (
            <p role="alert" className="text-sm text-status-error">
              {error}
            </p>
          )}
          <div className="flex flex-wrap gap-2">
            <Button type="submit" disabled={loading}>
              {t("nas.save")}
            </Button>
            <Button
              type="button"
              variant="outline"
              disabled={loading || testPhase.kind === "running"}
              onClick={() => runTest()}
            >
              {t("nas.test")}
            </Button>
            {onCancel && (
              <Button type="button" variant="outline" onClick={onCancel}>
                {t("nas.cancel")}
              </Button>
            )}
          </div>
        </form>
        <div className="mt-4">
          {testPhase.kind === "running" && (
            <p role="status" className="flex items-center gap-2 text-sm text-muted-foreground">
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
              {t("nas.testing")}
            </p>
          )}
          {testPhase.kind === "ok" && (
            <p className="flex items-center gap-2 text-sm text-status-active">
              <CircleCheck aria-hidden="true" className="size-4" />
              {t("nas.testOk")}
            </p>
          )}
          {testPhase.kind === "failed" && (
            <div className="flex flex-col gap-2">
              <p role="alert" className="flex items-start gap-2 text-sm text-status-error">
                <CircleAlert aria-hidden="true" className="mt-0.5 size-4" />
                <span>{testPhase.message}</span>
              </p>
              {testPhase.pin && testPhase.pin !== pin && (
                <CertificateTrust pin={testPhase.pin} onTrust={() => trust(testPhase.pin!)} />
              )}
            </div>
          )}
          {testPhase.kind === "needsOtp" && (
            <OtpBox code={code} onCode={setCode} onSubmit={sendCode} idPrefix={`${id}-test`} />
          )}
        </div>
      </CardContent>
    </Card>
  );
}

export function CertificateTrust({ pin, onTrust, disabled }: { pin: string; onTrust: () => void; disabled?: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-2 rounded-md border border-status-warning p-3">
      <p className="text-sm">{t("nas.certUntrusted")}</p>
      <code className="break-all font-mono text-xs">{pin}</code>
      <div>
        <Button type="button" size="sm" disabled={disabled} onClick={onTrust}>
          <ShieldCheck aria-hidden="true" className="size-4" />
          {t("nas.trustCertificate")}
        </Button>
      </div>
    </div>
  );
}

export function OtpBox({
  code,
  onCode,
  onSubmit,
  idPrefix,
  error,
}: {
  code: string;
  onCode: (code: string) => void;
  onSubmit: () => void;
  idPrefix: string;
  error?: string;
}) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-2 rounded-md border border-border p-3">
      <Label htmlFor={`${idPrefix}-otp`}>{t("nas.otp")}</Label>
      <div className="flex gap-2">
        <Input
          id={`${idPrefix}-otp`}
          inputMode="numeric"
          autoComplete="one-time-code"
          value={code}
          onChange={(e) => onCode(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && code.trim() !== "") {
              e.preventDefault();
              onSubmit();
            }
          }}
          className="w-48"
        />
        <Button type="button" disabled={code.trim() === ""} onClick={onSubmit}>
          {t("nas.submitOtp")}
        </Button>
      </div>
      {error && (
        <p role="alert" className="text-sm text-status-error">
          {error}
        </p>
      )}
      <Hint>{t("nas.otpHint")}</Hint>
    </div>
  );
}
