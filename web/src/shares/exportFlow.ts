import type { TFunction } from "i18next";
import { describeError } from "../i18n/describeError";
import { showToast } from "../ui/toast-store";
import { chooseReportPath, exportShareReport } from "./api";
import { buildShareReport, reportFileName } from "./report";
import { shareMapStore } from "./shareMapStore";

export interface ExportContext {
  t: TFunction;
  locale: string;
  server: { profileName: string; baseUrl: string };
}

/**
 * Saves the store's map as a workbook: looks up the shared groups' members,
 * asks where to save, builds the sheets and has the native side write them.
 * Resolves with the failure's text, or null (saved, cancelled, or no map).
 */
export async function exportShareMap({ t, locale, server }: ExportContext): Promise<string | null> {
  try {
    await shareMapStore.getState().resolve();
    const { map, membersByGroup, loadedAt } = shareMapStore.getState();
    if (map === null) return null;
    const path = await chooseReportPath(reportFileName(loadedAt, t));
    if (path === null || path === undefined) return null;
    const report = buildShareReport({ map, membersByGroup, loadedAt, server, locale, t });
    await exportShareReport(path, report);
    showToast(t("feedback.downloadedTo", { path }));
    return null;
  } catch (err) {
    return describeError(err);
  }
}
