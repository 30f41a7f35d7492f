import { Pencil, Plug, Plus, Server, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { useLocale } from "../lib/useLocale";
import { sessionStore } from "../session/sessionStore";
import { Button } from "../ui/button";
import { Card, CardContent } from "../ui/card";
import { ConfirmPanel } from "../ui/confirm-panel";
import { IconButton } from "../ui/icon-button";
import { IconTile } from "../ui/icon-tile";
import { showToast } from "../ui/toast-store";
import { createProfile, deleteProfile, listProfiles, updateProfile, type Profile, type ProfileInput } from "./api";
import { ProfileForm } from "./ProfileForm";
import { relativeTime } from "./relativeTime";

type FormTarget = null | "new" | Profile;

export function ProfilesView() {
  const { t } = useTranslation();
  const locale = useLocale();
  const [profiles, setProfiles] = useState<Profile[] | null>(null);
  const [formTarget, setFormTarget] = useState<FormTarget>(null);
  const [error, setError] = useState<string | null>(null);
  const [connectingId, setConnectingId] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Profile | null>(null);
  const [deleting, setDeleting] = useState(false);
  const loads = useRef(createGeneration());

  // Only the latest load's reply is applied; a failure keeps the list shown.
  const load = useCallback(() => {
    const gen = loads.current.next();
    listProfiles().then(
      (list) => {
        if (loads.current.isCurrent(gen)) setProfiles(Array.isArray(list) ? list : []);
      },
      (err) => {
        if (loads.current.isCurrent(gen)) setError(describeError(err));
      },
    );
  }, []);

  useEffect(() => {
    const generation = loads.current;
    load();
    return () => generation.invalidate();
  }, [load]);

  async function save(input: ProfileInput) {
    // A failure propagates to the form, which stays open with what was typed.
    if (formTarget === "new") await createProfile(input);
    else if (formTarget !== null) await updateProfile(formTarget.id, input);
    setFormTarget(null);
    load();
    showToast(t("feedback.profileSaved"));
  }

  async function confirmDelete(profile: Profile) {
    setError(null);
    setDeleting(true);
    try {
      await deleteProfile(profile.id);
      load();
      showToast(t("feedback.profileDeleted", { name: profile.name }));
    } catch (err) {
      setError(describeError(err));
    } finally {
      setDeleting(false);
      setConfirming(null);
    }
  }

  async function connect(id: string) {
    setConnectingId(id);
    try {
      await sessionStore.getState().connect(id);
    } finally {
      setConnectingId(null);
    }
  }

  if (formTarget !== null) {
    return (
      <div className="mx-auto w-full max-w-md">
        <ProfileForm
          initial={formTarget === "new" ? undefined : formTarget}
          onSubmit={save}
          onCancel={() => setFormTarget(null)}
        />
      </div>
    );
  }

  const now = Date.now();
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center justify-between gap-4">
        <div className="flex items-center gap-3">
          <IconTile variant="reports" size="md">
            <Server aria-hidden="true" />
          </IconTile>
          <h2 className="text-xl font-semibold">{t("profiles.heading")}</h2>
        </div>
        <Button type="button" onClick={() => setFormTarget("new")}>
          <Plus aria-hidden="true" className="size-4" />
          {t("profiles.add")}
        </Button>
      </div>

      {error !== null && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}

      {profiles === null ? (
        error === null && (
          <div role="status" aria-busy="true" aria-label={t("profiles.loading")} className="flex flex-col gap-3">
            {[0, 1].map((i) => (
              <Card key={i} className="p-4">
                <div className="h-4 w-1/2 animate-pulse rounded bg-muted" />
                <div className="mt-3 h-3 w-3/4 animate-pulse rounded bg-muted" />
              </Card>
            ))}
          </div>
        )
      ) : profiles.length === 0 ? (
        <Card>
          <CardContent className="flex flex-col items-center gap-3 p-8 text-center">
            <span className="inline-flex size-12 items-center justify-center rounded-full bg-muted text-muted-foreground">
              <Server aria-hidden="true" className="size-6" />
            </span>
            <p className="text-sm text-muted-foreground">{t("profiles.empty")}</p>
          </CardContent>
        </Card>
      ) : (
        <ul className="flex flex-col gap-3">
          {profiles.map((profile) => (
            <li key={profile.id}>
              {confirming?.id === profile.id ? (
                <ConfirmPanel
                  icon={<Trash2 aria-hidden="true" />}
                  title={profile.name}
                  message={t("profiles.confirmDelete")}
                  confirmLabel={t("profiles.confirmDeleteAction")}
                  cancelLabel={t("profiles.cancel")}
                  busy={deleting}
                  onConfirm={() => void confirmDelete(profile)}
                  onCancel={() => setConfirming(null)}
                />
              ) : (
                <ProfileCard
                  profile={profile}
                  when={
                    (profile.lastConnectedAt !== null && relativeTime(profile.lastConnectedAt, locale, now)) ||
                    t("profiles.never")
                  }
                  connecting={connectingId === profile.id}
                  onConnect={() => void connect(profile.id)}
                  onEdit={() => setFormTarget(profile)}
                  onDelete={() => setConfirming(profile)}
                />
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

interface ProfileCardProps {
  profile: Profile;
  when: string;
  connecting: boolean;
  onConnect: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

function ProfileCard({ profile, when, connecting, onConnect, onEdit, onDelete }: ProfileCardProps) {
  const { t } = useTranslation();
  const endpoint = `${profile.username} · ${profile.baseUrl}`;
  return (
    <Card className="flex items-center gap-3 p-4" data-profile-id={profile.id}>
      <IconTile size="sm">
        <Server aria-hidden="true" />
      </IconTile>
      <div className="min-w-0 flex-1">
        <h3 className="truncate font-medium">{profile.name}</h3>
        <p className="truncate font-mono text-xs text-muted-foreground" title={endpoint}>
          {endpoint}
        </p>
        <p className="text-xs text-muted-foreground">{t("profiles.lastConnected", { when })}</p>
      </div>
      <div className="flex shrink-0 items-center gap-1">
        <Button type="button" size="sm" disabled={connecting} onClick={onConnect}>
          <Plug aria-hidden="true" className="size-4" />
          {t("profiles.connect")}
        </Button>
        <IconButton label={t("profiles.edit")} onClick={onEdit}>
          <Pencil aria-hidden="true" className="size-4" />
        </IconButton>
        <IconButton label={t("profiles.delete")} destructive onClick={onDelete}>
          <Trash2 aria-hidden="true" className="size-4" />
        </IconButton>
      </div>
    </Card>
  );
}
