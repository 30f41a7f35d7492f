import { TriangleAlert, Users } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../ui/cn";
import { gridCellKey, type AccessGridModel, type GridCell } from "./accessGrid";
import { permissionLabel } from "./labels";
import { toneBadgeClass, toneFillClass } from "./tones";

export const GRID_MANY_PEOPLE = 40;

export function AccessGrid({ model, resolvedPeopleCount }: { model: AccessGridModel; resolvedPeopleCount: number }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3" data-testid="access-grid">
      {model.unresolvedGroups.length > 0 && (
        <p role="alert" className="rounded-md border border-status-warning/40 bg-status-warning-bg px-3 py-2 text-sm text-status-warning">
          {t("shareMap.gridIncomplete", { names: model.unresolvedGroups.map((g) => g.name).join(", ") })}
        </p>
      )}
      <p className="text-sm text-muted-foreground">{t("shareMap.gridResolvedPeople", { count: resolvedPeopleCount })}</p>
      {resolvedPeopleCount > GRID_MANY_PEOPLE && (
        <p className="text-sm text-muted-foreground">{t("shareMap.gridManyColumns")}</p>
      )}
      <div
        tabIndex={0}
        role="region"
        aria-label={t("shareMap.gridRegion")}
        className="max-h-[70vh] overflow-auto rounded-md border border-border focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        <table className="text-sm">
          <thead className="sticky top-0 z-20 bg-card">
            <tr className="border-b border-border text-left text-xs text-muted-foreground">
              <th className="sticky left-0 z-30 bg-card px-3 py-2 font-medium uppercase">{t("shareMap.colLibrary")}</th>
              {model.people.map((p) => (
                <th key={p.email} title={p.email} className="max-w-40 truncate px-2 py-2 font-medium">
                  {p.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {model.libraries.map((library) => (
              <tr key={library.repoId} className="border-b border-border last:border-0">
                <th scope="row" className="sticky left-0 z-10 max-w-56 truncate bg-card px-3 py-1.5 text-left font-medium">
                  {library.repoName}
                </th>
                {model.people.map((p) => (
                  <td key={p.email} className="px-2 py-1.5 text-center">
                    <GridCellView cell={model.cells.get(gridCellKey(library.repoId, p.email))} uncertainLibrary={library.uncertain} />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="flex flex-wrap items-center gap-4 text-xs text-muted-foreground">
        <Swatch className={toneFillClass.full} label={t("shareMap.gridLegendWritable")} />
        <Swatch className={toneFillClass.readOnly} label={t("shareMap.gridLegendReadOnly")} />
        <Swatch className={toneFillClass.unknown} label={t("shareMap.gridLegendUnknown")} />
        <span className="flex items-center gap-1">
          <Users aria-hidden="true" className="size-3.5" />
          {t("shareMap.gridViaGroup")}
        </span>
        <span className="flex items-center gap-1">
          <TriangleAlert aria-hidden="true" className="size-3.5 text-status-warning" />
          {t("shareMap.gridBothPaths")}
        </span>
      </div>
    </div>
  );
}

function Swatch({ className, label }: { className: string; label: string }) {
  return (
    <span className="flex items-center gap-1">
      <span aria-hidden="true" className={cn("inline-block size-3 rounded-sm", className)} />
      {label}
    </span>
  );
}

function GridCellView({ cell, uncertainLibrary }: { cell: GridCell | undefined; uncertainLibrary: boolean }) {
  const { t } = useTranslation();
  if (!cell) {
    return uncertainLibrary ? (
      <span title={t("shareMap.gridQuestionCell")} className={cn("rounded px-1.5 font-medium", toneBadgeClass.unknown)}>
        ?
      </span>
    ) : (
      <span className="text-muted-foreground/50">–</span>
    );
  }
  const title =
    cell.uncertain && cell.unknownCodes.length > 0
      ? t("shareMap.gridUnknownCodes", { codes: cell.unknownCodes.join(", ") })
      : cell.code !== null && uncertainLibrary
        ? t("shareMap.gridCouldBeStronger")
        : undefined;
  return (
    <span
      title={title}
      data-tone={cell.tone}
      className={cn("inline-flex items-center gap-1 whitespace-nowrap rounded-full px-2 py-0.5 text-xs font-medium", toneBadgeClass[cell.tone])}
    >
      {cell.code === null ? cell.unknownCodes.join(", ") : permissionLabel(cell.code, t)}
      {cell.viaGroupOnly && <Users role="img" aria-label={t("shareMap.gridViaGroup")} className="size-3.5" />}
      {cell.alsoDirect && <TriangleAlert role="img" aria-label={t("shareMap.gridBothPaths")} className="size-3.5" />}
      {cell.uncertain && <span>?</span>}
    </span>
  );
}
