import { useTranslation } from "react-i18next";
import { ViewPlaceholder } from "../ui/view-placeholder";
import type { GroupRef } from "./groupsStore";

export interface GroupsViewProps {
  onOpenGroup: (group: GroupRef) => void;
}

export function GroupsView(_props: GroupsViewProps) {
  const { t } = useTranslation();
  return <ViewPlaceholder title={t("shell.groups")} />;
}
