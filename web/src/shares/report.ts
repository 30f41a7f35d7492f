import type { TFunction } from "i18next";
import { describeError } from "../i18n/describeError";
import { formatDateTime } from "../lib/format";
import type { ReportSheet, ShareMap, ShareReport } from "./api";
import { buildAccessGrid, gridCellKey, type GridCell } from "./accessGrid";
import { compareFor } from "../libraries/helpers";
import { ownerLabel, permissionLabel, shareTargetLabel } from "./labels";
import type { GroupMembersEntry } from "./shareMapStore";

export interface ShareReportInput {
  map: ShareMap;
  membersByGroup: ReadonlyMap<number, GroupMembersEntry>;
  loadedAt: string | null;
  server: { profileName: string; baseUrl: string };
  locale: string;
  t: TFunction;
}

/** The text of one grid cell in the report. */
export function gridCellText(cell: GridCell | undefined, libraryUncertain: boolean, t: TFunction): string {
  if (!cell) return libraryUncertain ? t("shareMap.reportUncertain") : "\u2013";
  let text = cell.code === null ? cell.unknownCodes.join(", ") : permissionLabel(cell.code, t);
  if (cell.viaGroupOnly) text += ` \u00b7 ${t("shareMap.gridViaGroup")}`;
  if (cell.alsoDirect) text += ` \u00b7 ${t("shareMap.gridBothPaths")}`;
  if (cell.uncertain) {
    text += ` ${t("shareMap.reportUncertain")}`;
    if (cell.unknownCodes.length > 0) {
      text += ` (${t("shareMap.gridUnknownCodes", { codes: cell.unknownCodes.join(", ") })})`;
    }
  } else if (cell.code !== null && libraryUncertain) {
    text += ` ${t("shareMap.reportUncertain")}`;
  }
  return text;
}

function sharesSheet({ map, locale, t }: ShareReportInput): ReportSheet {
  const compare = compareFor(locale);
  const rows = map.rows
    .map((row) => ({ row, name: row.repoName, target: shareTargetLabel(row) }))
    .sort((a, b) => compare(a.name, b.name) || compare(a.target, b.target))
    .map(({ row, target }) => [
      row.repoName,
      ownerLabel(row),
      t(row.target.kind === "user" ? "shareMap.filterTargetUser" : "shareMap.filterTargetGroup"),
      target,
      permissionLabel(row.permission, t),
    ]);
  return {
    name: t("shareMap.reportSheetShares"),
    headers: [
      t("shareMap.reportColLibrary"),
      t("shareMap.reportColOwner"),
      t("shareMap.reportColTargetKind"),
      t("shareMap.reportColTarget"),
      t("shareMap.reportColPermission"),
    ],
    rows,
  };
}

function gridAndUnresolved(input: ShareReportInput): { sheet: ReportSheet; unresolved: string[] } {
  const { map, membersByGroup, locale, t } = input;
  const grid = buildAccessGrid(map.rows, membersByGroup, locale);
  return {
    sheet: {
      name: t("shareMap.reportSheetGrid"),
      headers: [t("shareMap.reportColLibrary"), ...grid.people.map((p) => p.label)],
      rows: grid.libraries.map((library) => [
        library.repoName,
        ...grid.people.map((p) =>
          gridCellText(grid.cells.get(gridCellKey(library.repoId, p.email)), library.uncertain, t),
        ),
      ]),
    },
    unresolved: grid.unresolvedGroups.map((g) => g.name),
  };
}

function coverageSheet(input: ShareReportInput, unresolved: string[]): ReportSheet {
  const { map, loadedAt, server, locale, t } = input;
  const rows: string[][] = [];
  const created = loadedAt ? formatDateTime(loadedAt, locale) : null;
  if (created !== null) rows.push([t("shareMap.reportCreatedAt"), created]);
  if (server.profileName !== "" || server.baseUrl !== "") {
    rows.push([t("shareMap.reportServer"), `${server.profileName} (${server.baseUrl})`]);
  }
  rows.push([t("shareMap.reportLibrariesScanned"), String(map.librariesScanned)]);
  rows.push([t("shareMap.reportShareRows"), String(map.rows.length)]);
  rows.push([t("shareMap.reportTruncated"), t(map.truncated ? "shareMap.reportYes" : "shareMap.reportNo")]);
  rows.push([t("shareMap.reportFailures"), ""]);
  for (const failure of map.failures) {
    const kind = t(failure.shareType === "user" ? "shareMap.failureUser" : "shareMap.failureGroup");
    rows.push([failure.repoName, `${kind} (${describeError(failure.error)})`]);
  }
  rows.push([t("shareMap.reportUnresolvedGroups"), ""]);
  for (const name of unresolved) rows.push([name, ""]);
  rows.push([t("shareMap.scopeHint"), ""]);
  return { name: t("shareMap.reportSheetCoverage"), headers: [], rows };
}

/** The three sheets of the share report: shares, grid, coverage; every cell is text. */
export function buildShareReport(input: ShareReportInput): ShareReport {
  const grid = gridAndUnresolved(input);
  return { sheets: [sharesSheet(input), grid.sheet, coverageSheet(input, grid.unresolved)] };
}

/** The proposed file name: the translated stem and the UTC date the map arrived (or today). */
export function reportFileName(loadedAt: string | null, t: TFunction, now: Date = new Date()): string {
  const date = (loadedAt ?? now.toISOString()).slice(0, 10);
  return `${t("shareMap.reportFileName")}-${date}.xlsx`;
}
