import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { formatBytes } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { Badge } from "../ui/badge";
import { Card, CardContent, CardHeader } from "../ui/card";
import { listGroupLibraries } from "./api";
import { permissionLabel } from "./badges";
import type { GroupLibrary } from "./types";

export interface GroupLibrariesCardProps {
  groupId: number;
  onCount: (count: number) => void;
}

export function GroupLibrariesCard({ groupId, onCount }: GroupLibrariesCardProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const generation = useRef(createGeneration()).current;
  const [libraries, setLibraries] = useState<GroupLibrary[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const reportCount = useRef(onCount);
  reportCount.current = onCount;

  useEffect(() => {
    const gen = generation.next();
    setLoading(true);
    setError(null);
    listGroupLibraries(groupId).then(
      (rows) => {
        if (!generation.isCurrent(gen)) return;
        setLibraries(rows);
        setLoading(false);
        reportCount.current(rows.length);
      },
      (err) => {
        if (!generation.isCurrent(gen)) return;
        setLibraries([]);
        setLoading(false);
        setError(describeError(err));
      },
    );
    return () => generation.invalidate();
  }, [groupId, generation]);

  return (
    <Card>
      <CardHeader>
        <h3 className="font-semibold">{t("groups.libraries")}</h3>
      </CardHeader>
      <CardContent>
        {error && (
          <p role="alert" className="mb-3 text-sm text-status-error">
            {error}
          </p>
        )}
        {loading ? (
          <p className="text-sm text-muted-foreground">{t("groups.librariesLoading")}</p>
        ) : libraries.length === 0 ? (
          !error && <p className="text-sm text-muted-foreground">{t("groups.noLibraries")}</p>
        ) : (
          <table className="w-full text-sm">
            <thead>
              <tr className="border-b border-border text-left text-xs text-muted-foreground">
                <th className="py-2 pr-4 font-medium">{t("groups.libraryName")}</th>
                <th className="py-2 pr-4 font-medium">{t("groups.librarySize")}</th>
                <th className="py-2 pr-4 font-medium">{t("groups.libraryPermission")}</th>
                <th className="py-2 font-medium">{t("groups.librarySharedBy")}</th>
              </tr>
            </thead>
            <tbody>
              {libraries.map((lib) => (
                <tr key={lib.repoId} className="border-b border-border last:border-0">
                  <td className="py-2 pr-4">
                    <span>{lib.name}</span>
                    {lib.encrypted && (
                      <Badge variant="outline" className="ml-2 px-1.5 text-[10px]">
                        {t("groups.encrypted")}
                      </Badge>
                    )}
                  </td>
                  <td className="py-2 pr-4 tabular-nums">{formatBytes(lib.size, locale)}</td>
                  <td className="py-2 pr-4">{permissionLabel(lib.permission, t)}</td>
                  <td className="py-2">{lib.sharedByName}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </CardContent>
    </Card>
  );
}
