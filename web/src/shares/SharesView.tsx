import { useTranslation } from "react-i18next";
import { ViewPlaceholder } from "../ui/view-placeholder";

export function SharesView() {
  const { t } = useTranslation();
  return <ViewPlaceholder title={t("shell.shares")} />;
}
