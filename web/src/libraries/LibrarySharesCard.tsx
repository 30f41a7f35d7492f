import { useTranslation } from "react-i18next";
import { Card, CardContent, CardHeader } from "../ui/card";
import type { Library } from "./api";

/** What the library detail hands its share table. */
export interface LibrarySharesProps {
  library: Library;
  disabled: boolean;
  onBusyChange: (busy: boolean) => void;
}

/**
 * The "Access" card of the library detail. The share table is mounted here;
 * until it is part of this build, the card says so. The detail re-creates this
 * card when the library's owner changes, so a mounted table loads afresh.
 */
export function LibrarySharesCard(_props: LibrarySharesProps) {
  const { t } = useTranslation();
  return (
    <Card data-testid="library-shares">
      <CardHeader>
        <h3 className="font-semibold">{t("libraries.sharesHeading")}</h3>
      </CardHeader>
      <CardContent>
        <p className="text-sm text-muted-foreground">{t("libraries.sharesPending")}</p>
      </CardContent>
    </Card>
  );
}
