import { LogOut } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { DashboardView } from "../dashboard/DashboardView";
import { GroupDetail } from "../groups/GroupDetail";
import { GroupsView } from "../groups/GroupsView";
import { groupsStore, type GroupRef } from "../groups/groupsStore";
import { LanguageSwitch } from "../i18n/LanguageSwitch";
import { LibrariesView } from "../libraries/LibrariesView";
import { librariesStore } from "../libraries/librariesStore";
import { NasView } from "../nas/NasView";
import { listProfiles } from "../profiles/api";
import { sessionStore, type SessionInfo } from "../session/sessionStore";
import { SharesView } from "../shares/SharesView";
import { linksStore } from "../shares/linksStore";
import { shareMapStore } from "../shares/shareMapStore";
import { SystemLibraryView } from "../systemLibrary/SystemLibraryView";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";
import { ConfirmPanel } from "../ui/confirm-panel";
import { StatusPill } from "../ui/status-pill";
import { UpdateIndicator } from "../updates/UpdateIndicator";
import { UsersView } from "../users/UsersView";
import { usersStore } from "../users/usersStore";
import { AppLogo } from "./AppLogo";
import { mainTabs, type MainTabKey } from "./mainTabs";

export const DEFAULT_STATS_RANGE_DAYS = 30;

/** Empties the lists that belong to the connection being left. The NAS store is not one of them. */
function resetConnectionStores() {
  usersStore.getState().reset();
  groupsStore.getState().reset();
  librariesStore.getState().reset();
  linksStore.getState().reset();
  shareMapStore.getState().reset();
}

export interface MainShellProps {
  session: SessionInfo;
}

export function MainShell({ session }: MainShellProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<MainTabKey>("server");
  const [busy, setBusy] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [openGroup, setOpenGroup] = useState<GroupRef | null>(null);
  const [diskCapacityBytes, setDiskCapacityBytes] = useState<number | null>(null);
  const [statsRangeDays, setStatsRangeDays] = useState(DEFAULT_STATS_RANGE_DAYS);

  const profileId = session.profileId;
  useEffect(() => {
    let current = true;
    listProfiles().then(
      (profiles) => {
        if (!current) return;
        const profile = Array.isArray(profiles) ? profiles.find((p) => p.id === profileId) : undefined;
        setDiskCapacityBytes(profile?.diskCapacityBytes ?? null);
        setStatsRangeDays(profile?.statsRangeDays ?? DEFAULT_STATS_RANGE_DAYS);
      },
      () => {
        // The dashboard simply has no capacity bar and the default range.
        if (!current) return;
        setDiskCapacityBytes(null);
        setStatsRangeDays(DEFAULT_STATS_RANGE_DAYS);
      },
    );
    return () => {
      current = false;
    };
  }, [profileId]);

  async function leave(action: () => Promise<void>) {
    setBusy(true);
    resetConnectionStores();
    try {
      await action();
    } finally {
      setBusy(false);
    }
  }

  const backToList = () => void leave(() => sessionStore.getState().disconnect());
  const confirmSignOut = () => {
    setConfirmOpen(false);
    void leave(() => sessionStore.getState().signOut());
  };

  return (
    <div className="min-h-screen bg-[#f1f5f9]">
      <header className="border-t-[3px] border-t-brand-corporate bg-white shadow-sm">
        <div className="mx-auto flex max-w-7xl items-center justify-between gap-4 px-8 py-4">
          <div className="flex min-w-0 items-center gap-4">
            <AppLogo size={30} />
            <div aria-hidden="true" className="h-9 w-px shrink-0 bg-border" />
            <div className="min-w-0">
              <h1 className="truncate text-lg font-semibold">{session.profileName}</h1>
              {/* Wraps rather than cuts: the longer languages and long addresses must stay readable whole. */}
              <p data-part="connection-line" className="break-words font-mono text-xs text-muted-foreground">
                {t("session.connectedAs", { username: session.username })}
                {" · "}
                {session.baseUrl}
              </p>
            </div>
          </div>
          <div className="flex shrink-0 items-center gap-3">
            <UpdateIndicator />
            <LanguageSwitch />
            <StatusPill status="active" pulse>
              {t("shell.connected")}
            </StatusPill>
            <Button type="button" variant="outline" size="sm" disabled={busy} onClick={backToList}>
              {t("session.backToList")}
            </Button>
            <Button type="button" variant="destructive" size="sm" disabled={busy} onClick={() => setConfirmOpen(true)}>
              {t("session.signOut")}
            </Button>
          </div>
        </div>
        {confirmOpen && (
          <div className="mx-auto max-w-7xl px-8 py-3">
            <ConfirmPanel
              icon={<LogOut aria-hidden="true" />}
              title={t("session.signOutConfirmTitle", { name: session.profileName })}
              message={t("session.signOutConsequence")}
              confirmLabel={t("session.signOut")}
              cancelLabel={t("profiles.cancel")}
              busy={busy}
              onConfirm={confirmSignOut}
              onCancel={() => setConfirmOpen(false)}
            />
          </div>
        )}
        <nav aria-label={t("shell.sections")} className="mx-auto flex max-w-7xl gap-1 border-b border-border px-8">
          {mainTabs.map(({ key, icon: Icon, labelKey }) => {
            const active = key === tab;
            return (
              <button
                key={key}
                type="button"
                aria-current={active ? "page" : undefined}
                onClick={() => setTab(key)}
                className={cn(
                  "-mb-px flex items-center gap-2 border-b-2 px-3 py-2.5 text-sm transition-colors duration-150",
                  active
                    ? "border-primary font-medium text-primary"
                    : "border-transparent text-muted-foreground hover:bg-[var(--slate-100)] hover:text-foreground",
                )}
              >
                <Icon aria-hidden="true" className="size-4" />
                {t(labelKey)}
              </button>
            );
          })}
        </nav>
      </header>
      <main className="mx-auto flex max-w-7xl flex-col gap-4 p-8">
        {tab === "server" && (
          <DashboardView session={session} diskCapacityBytes={diskCapacityBytes} statsRangeDays={statsRangeDays} />
        )}
        {tab === "users" && <UsersView />}
        {tab === "groups" &&
          (openGroup ? (
            <GroupDetail group={openGroup} onBack={() => setOpenGroup(null)} />
          ) : (
            <GroupsView onOpenGroup={setOpenGroup} />
          ))}
        {tab === "libraries" && <LibrariesView />}
        {tab === "shares" && <SharesView />}
        {tab === "systemLibrary" && <SystemLibraryView />}
        {tab === "nas" && <NasView />}
      </main>
    </div>
  );
}
