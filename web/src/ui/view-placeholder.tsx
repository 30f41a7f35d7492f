import { useTranslation } from "react-i18next";
import { Card, CardContent, CardHeader } from "./card";

/** Stands in for a view that is not built yet; it offers no action. */
export function ViewPlaceholder({ title }: { title: string }) {
  const { t } = useTranslation();
  return (
    <Card data-placeholder-view="">
      <CardHeader>
        <h2 className="text-lg font-semibold">{title}</h2>
      </CardHeader>
      <CardContent>
        <p className="text-sm text-muted-foreground">{t("placeholder.notAvailable")}</p>
      </CardContent>
    </Card>
  );
}
