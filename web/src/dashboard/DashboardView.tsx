import { useTranslation } from "react-i18next";
import type { SessionInfo } from "../session/sessionStore";
import { ViewPlaceholder } from "../ui/view-placeholder";

export interface DashboardViewProps {
  session: SessionInfo;
  /** The connected profile's disk capacity in bytes, or null; may arrive after mount. */
  diskCapacityBytes: number | null;
  /** 30 until the profile settings have loaded. */
  statsRangeDays: number;
}

export function DashboardView(_props: DashboardViewProps) {
  const { t } = useTranslation();
  return <ViewPlaceholder title={t("shell.serverDetails")} />;
}
