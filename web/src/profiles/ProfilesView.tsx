import { useTranslation } from "react-i18next";
import { ViewPlaceholder } from "../ui/view-placeholder";

export function ProfilesView() {
  const { t } = useTranslation();
  return <ViewPlaceholder title={t("profiles.heading")} />;
}
