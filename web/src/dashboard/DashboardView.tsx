import { BadgeCheck, File, Library, ScrollText, Server, Smartphone, Users, UsersRound } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { BulkRunLog } from "../bulk/BulkRunLog";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { formatCount } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import type { SessionInfo } from "../session/sessionStore";
import { Badge } from "../ui/badge";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { dashboardOverview, type SysInfo } from "./api";
import { DevicesCard } from "./DevicesCard";
import { StatCard } from "./StatCard";
import { StatisticsSection } from "./StatisticsSection";
import { StorageCard } from "./StorageCard";

export interface DashboardViewProps {
  session: SessionInfo;
  /** The connected profile's disk capacity in bytes, or null; may arrive after mount. */
  diskCapacityBytes: number | null;
  /** 30 until the profile settings have loaded. */
  statsRangeDays: number;
}

/** The server tab: figures, storage, statistics, devices, the bulk log and the capabilities. */
export function DashboardView({ session, diskCapacityBytes, statsRangeDays }: DashboardViewProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const [overview, setOverview] = useState<SysInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(createGeneration());

  const load = useCallback(() => {
    const gen = generation.current.next();
    setError(null);
    dashboardOverview().then(
      (info) => {
        if (generation.current.isCurrent(gen)) setOverview(info);
      },
      (e: unknown) => {
        if (generation.current.isCurrent(gen)) setError(describeError(e));
      },
    );
  }, []);

  useEffect(() => {
    load();
    const gen = generation.current;
    return () => gen.invalidate();
  }, [load]);

  const unknown = t("dashboard.unknown");
  const num = (n: number | null | undefined) => (overview === null || n == null ? unknown : formatCount(n, locale));
  const license =
    overview !== null && overview.withLicense
      ? overview.licenseTo === ""
        ? unknown
        : overview.licenseTo
      : t("dashboard.noLicense");

  return (
    <div className="flex flex-col gap-6 p-6" data-view="dashboard">
      <div className="grid gap-4 sm:grid-cols-3">
        <StatCard icon={<Server />} label={t("session.version")} value={session.serverVersion} />
        <StatCard icon={<BadgeCheck />} label={t("session.edition")} value={session.edition.toUpperCase()} />
        <StatCard icon={<ScrollText />} label={t("dashboard.license")} value={license} />
      </div>

      {error !== null ? (
        <Card data-card="overview-error" className="border-destructive">
          <CardContent className="flex flex-col items-start gap-2 pt-6">
            <p className="font-medium text-destructive">{t("dashboard.loadFailed")}</p>
            <p className="text-sm text-muted-foreground">{error}</p>
            <Button variant="outline" size="sm" onClick={load}>
              {t("dashboard.retry")}
            </Button>
          </CardContent>
        </Card>
      ) : (
        <>
          <div className="grid gap-4 sm:grid-cols-2 lg:grid-cols-4">
            <StatCard
              icon={<Users />}
              label={t("dashboard.users")}
              value={overview === null ? unknown : `${num(overview.activeUsersCount)} / ${num(overview.usersCount)}`}
            />
            <StatCard icon={<Library />} label={t("dashboard.libraries")} value={num(overview?.reposCount)} />
            <StatCard icon={<File />} label={t("dashboard.files")} value={num(overview?.totalFilesCount)} />
            <StatCard icon={<UsersRound />} label={t("dashboard.groups")} value={num(overview?.groupsCount)} />
          </div>
          <div className="grid gap-4 sm:grid-cols-2">
            <StorageCard usedBytes={overview?.totalStorage ?? null} capacityBytes={diskCapacityBytes} />
            <StatCard
              icon={<Smartphone />}
              label={t("dashboard.devices")}
              value={num(overview?.totalDevicesCount)}
              hint={
                overview === null
                  ? undefined
                  : t("dashboard.devicesConnected", { connected: num(overview.currentConnectedDevicesCount) })
              }
            />
          </div>
        </>
      )}

      <StatisticsSection initialRangeDays={statsRangeDays} />
      <DevicesCard />
      <BulkRunLog />

      <Card data-card="features">
        <CardHeader className="pb-3">
          <h2 className="text-base font-semibold">{t("session.features")}</h2>
        </CardHeader>
        <CardContent>
          {session.features.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t("session.noFeatures")}</p>
          ) : (
            <div className="flex flex-wrap gap-2">
              {session.features.map((f) => (
                <Badge key={f} variant="outline" className="font-mono font-normal">
                  {f}
                </Badge>
              ))}
            </div>
          )}
        </CardContent>
      </Card>
    </div>
  );
}
