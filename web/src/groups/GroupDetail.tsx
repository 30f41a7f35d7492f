import { ArrowLeft } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Card, CardContent, CardHeader } from "../ui/card";
import { IconButton } from "../ui/icon-button";
import type { GroupRef } from "./groupsStore";

export interface GroupDetailProps {
  group: GroupRef;
  onBack: () => void;
}

export function GroupDetail({ group, onBack }: GroupDetailProps) {
  const { t } = useTranslation();
  return (
    <Card data-placeholder-view="">
      <CardHeader className="flex-row items-center gap-2">
        <IconButton label={t("shell.groups")} onClick={onBack}>
          <ArrowLeft aria-hidden="true" className="size-4" />
        </IconButton>
        <h2 className="text-lg font-semibold">{group.name}</h2>
      </CardHeader>
      <CardContent>
        <p className="text-sm text-muted-foreground">{t("placeholder.notAvailable")}</p>
      </CardContent>
    </Card>
  );
}
