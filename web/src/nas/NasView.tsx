import { LoaderCircle, Pencil, Power, Server, Trash2 } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { Input, Label } from "../ui/form";
import { StatusPill } from "../ui/status-pill";
import type { NasStatus } from "./api";
import { NasBrowser } from "./NasBrowser";
import { CertificateTrust, NasSettingsForm, OtpBox } from "./NasSettingsForm";
import { nasStore, useNasStore } from "./nasStore";
import { PanelScope } from "../ui/panel-scope";

function Alert({ text }: { text: string }) {
  return (
    <p role="alert" className="text-sm text-status-error">
      {text}
    </p>
  );
}

export function NasView() {
  const { t } = useTranslation();
  const status = useNasStore((s) => s.status);
  const loading = useNasStore((s) => s.loading);
  const error = useNasStore((s) => s.error);
  const [editing, setEditing] = useState(false);

  useEffect(() => {
    void nasStore.getState().refresh();
  }, []);

  if (status === null) {
    return (
      <Card>
        <CardContent className="p-6">
          {loading ? (
            <p role="status" className="flex items-center gap-2 text-sm text-muted-foreground">
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
              {t("nas.loading")}
            </p>
          ) : (
            error && <Alert text={error} />
          )}
        </CardContent>
      </Card>
    );
  }

  const connection = status.connection;
  if (connection === null) {
    return (
      <div className="flex flex-col gap-4">
        <Card>
          <CardHeader>
            <h2 className="flex items-center gap-2 text-lg font-semibold">
              <Server aria-hidden="true" className="size-5" />
              {t("nas.introTitle")}
            </h2>
            <p className="text-sm text-muted-foreground">{t("nas.introBody")}</p>
          </CardHeader>
        </Card>
        <NasSettingsForm hasPassword={false} onSaved={() => void nasStore.getState().setEnabled(true)} />
      </div>
    );
  }

  if (editing) {
    return (
      <NasSettingsForm
        initial={connection}
        hasPassword={status.hasPassword}
        onSaved={() => setEditing(false)}
        onCancel={() => setEditing(false)}
      />
    );
  }

  return (
    <div className="flex flex-col gap-4">
      <ConnectionCard status={status} onEdit={() => setEditing(true)} />
      {connection.enabled ? (
        status.connected ? (
          <Card>
            <CardContent className="p-6">
              <NasBrowser rootLabel={connection.showRootLabel ? connection.remotePath : null} />
            </CardContent>
          </Card>
        ) : (
          <ConnectCard hasPassword={status.hasPassword} />
        )
      ) : (
        <Card>
          <CardContent className="p-6 text-sm text-muted-foreground">{t("nas.disabledBody")}</CardContent>
        </Card>
      )}
    </div>
  );
}

function ConnectionCard({ status, onEdit }: { status: NasStatus; onEdit: () => void }) {
  const { t } = useTranslation();
  const loading = useNasStore((s) => s.loading);
  const error = useNasStore((s) => s.error);
  const [confirming, setConfirming] = useState(false);
  const c = status.connection!;
  const store = nasStore.getState;
  return (
    <Card>
      <CardHeader>
        <div className="flex flex-wrap items-center justify-between gap-3">
          <h2 className="flex min-w-0 items-center gap-2 text-lg font-semibold">
            <Server aria-hidden="true" className="size-5 shrink-0" />
            <span className="truncate">{c.tailscaleHost}</span>
          </h2>
          <div className="flex items-center gap-2">
            {c.enabled ? (
              <StatusPill status="active">{t("nas.enabled")}</StatusPill>
            ) : (
              <StatusPill status="offline">{t("nas.disabled")}</StatusPill>
            )}
            {status.connected && (
              <StatusPill status="online" pulse>
                {t("nas.connected")}
              </StatusPill>
            )}
          </div>
        </div>
        <p className="truncate font-mono text-xs text-muted-foreground">
          {c.username}
          {" · "}
          {t("nas.portLabel", { port: c.port })}
          {" · "}
          {c.remotePath}
        </p>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {error && <Alert text={error} />}
        <div className="flex flex-wrap gap-2">
          <Button
            type="button"
            size="sm"
            variant={c.enabled ? "outline" : "default"}
            disabled={loading}
            onClick={() => void store().setEnabled(!c.enabled)}
          >
            <Power aria-hidden="true" className="size-4" />
            {c.enabled ? t("nas.disable") : t("nas.enable")}
          </Button>
          <Button type="button" size="sm" variant="outline" disabled={loading} onClick={onEdit}>
            <Pencil aria-hidden="true" className="size-4" />
            {t("nas.edit")}
          </Button>
          {status.connected && (
            <Button type="button" size="sm" variant="outline" onClick={() => void store().disconnect()}>
              {t("nas.disconnect")}
            </Button>
          )}
          {confirming ? (
            <PanelScope onCancel={() => setConfirming(false)}>
              <Button
                type="button"
                size="sm"
                variant="destructive"
                disabled={loading}
                onClick={() => {
                  setConfirming(false);
                  void store().remove();
                }}
              >
                {t("nas.deleteConfirm")}
              </Button>
              <Button data-autofocus type="button" size="sm" variant="outline" onClick={() => setConfirming(false)}>
                {t("nas.cancel")}
              </Button>
            </PanelScope>
          ) : (
            <Button type="button" size="sm" variant="outline" disabled={loading} onClick={() => setConfirming(true)}>
              <Trash2 aria-hidden="true" className="size-4" />
              {t("nas.delete")}
            </Button>
          )}
        </div>
      </CardContent>
    </Card>
  );
}

function ConnectCard({ hasPassword }: { hasPassword: boolean }) {
  const { t } = useTranslation();
  const id = useId();
  const phase = useNasStore((s) => s.phase);
  const loading = useNasStore((s) => s.loading);
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const connecting = phase.kind === "connecting";

  function connect() {
    const typed = password;
    setPassword("");
    void nasStore.getState().connect(typed === "" ? null : typed);
  }

  function sendCode() {
    const typed = code;
    setCode("");
    void nasStore.getState().submitOtp(typed);
  }

  return (
    <Card>
      <CardContent className="flex flex-col gap-3 p-6">
        {phase.kind === "needsOtp" ? (
          <OtpBox code={code} onCode={setCode} onSubmit={sendCode} idPrefix={`${id}-connect`} error={phase.error} />
        ) : (
          <>
            {!hasPassword && (
              <div className="flex flex-col gap-1.5">
                <Label htmlFor={`${id}-password`}>{t("nas.password")}</Label>
                <Input
                  id={`${id}-password`}
                  type="password"
                  autoComplete="off"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                  className="max-w-sm"
                />
                <p className="text-xs text-muted-foreground">{t("nas.passwordMissingHint")}</p>
              </div>
            )}
            <div className="flex items-center gap-2">
              <Button
                type="button"
                disabled={connecting || (!hasPassword && password.trim() === "")}
                onClick={connect}
              >
                {connecting ? t("nas.connecting") : t("nas.connect")}
              </Button>
              {connecting && <LoaderCircle aria-hidden="true" className="size-4 animate-spin text-muted-foreground" />}
            </div>
            {phase.kind === "error" && (
              <>
                <Alert text={phase.message} />
                {phase.pin && (
                  <CertificateTrust
                    pin={phase.pin}
                    disabled={loading}
                    onTrust={() => void nasStore.getState().trustCertificate(phase.pin!)}
                  />
                )}
              </>
            )}
          </>
        )}
      </CardContent>
    </Card>
  );
}
