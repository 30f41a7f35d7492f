import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { dashboardDevices, type DevicePage } from "./api";

/** The server's devices, 25 a page. */
export function DevicesCard() {
  const { t } = useTranslation();
  const [page, setPage] = useState(1);
  const [reply, setReply] = useState<DevicePage | null>(null);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(createGeneration());

  useEffect(() => {
    const gen = generation.current.next();
    setError(null);
    dashboardDevices(page).then(
      (r) => {
        if (generation.current.isCurrent(gen)) setReply(r);
      },
      (e: unknown) => {
        // The last reply stays in place.
        if (generation.current.isCurrent(gen)) setError(describeError(e));
      },
    );
  }, [page]);
  useEffect(() => () => generation.current.invalidate(), []);

  let body;
  if (error !== null) {
    body = (
      <p role="alert" className="text-sm text-destructive">
        {error}
      </p>
    );
  } else if (!reply || reply.devices.length === 0) {
    body = <p className="text-sm text-muted-foreground">{t("dashboard.noDevices")}</p>;
  } else {
    body = (
      <div className="overflow-x-auto">
        <table className="w-full text-sm">
          <thead>
            <tr className="text-left text-xs text-muted-foreground">
              <th className="px-2 py-1 font-medium">{t("dashboard.deviceName")}</th>
              <th className="px-2 py-1 font-medium">{t("dashboard.platform")}</th>
              <th className="px-2 py-1 font-medium">{t("dashboard.clientVersion")}</th>
              <th className="px-2 py-1 font-medium">{t("dashboard.deviceUser")}</th>
              <th className="px-2 py-1 font-medium">{t("dashboard.lastAccessed")}</th>
            </tr>
          </thead>
          <tbody>
            {/* No field or set of fields names a device uniquely (one user's two phones
                share them all), so a row is keyed by its place in the page. */}
            {reply.devices.map((d, i) => (
              <tr key={`${reply.currentPage}:${i}`} className="border-t border-border" data-device={d.deviceName}>
                <td className="px-2 py-1.5">{d.deviceName}</td>
                <td className="px-2 py-1.5 font-mono text-xs">{d.platform}</td>
                <td className="px-2 py-1.5 font-mono text-xs">{d.clientVersion}</td>
                <td className="px-2 py-1.5">{d.userName === "" ? d.user : d.userName}</td>
                <td className="px-2 py-1.5 font-mono text-xs tabular-nums">
                  {d.lastAccessed === null ? t("dashboard.unknown") : d.lastAccessed.slice(0, 10)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );
  }

  return (
    <Card data-card="devices">
      <CardHeader className="pb-3">
        <h2 className="text-base font-semibold">{t("dashboard.devicesTitle")}</h2>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {body}
        <div className="flex justify-end gap-2">
          <Button variant="outline" size="sm" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
            {t("dashboard.prevPage")}
          </Button>
          <Button
            variant="outline"
            size="sm"
            disabled={!reply || !reply.hasNextPage}
            onClick={() => setPage((p) => p + 1)}
          >
            {t("dashboard.nextPage")}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}
