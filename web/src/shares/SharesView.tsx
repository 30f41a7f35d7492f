import { useTranslation } from "react-i18next";
import { LinksView } from "./LinksView";
import { PressedSwitch, ShareMapView } from "./ShareMapView";
import { useShareMapStore } from "./shareMapStore";

export function SharesView() {
  const { t } = useTranslation();
  const view = useShareMapStore((s) => s.view);
  const setView = useShareMapStore((s) => s.setView);
  return (
    <div className="flex flex-col gap-4">
      <PressedSwitch
        label={t("shares.viewLabel")}
        value={view}
        options={[
          ["map", t("shares.tabMap")],
          ["links", t("shares.tabLinks")],
        ]}
        onChange={setView}
      />
      {view === "map" ? <ShareMapView /> : <LinksView />}
    </div>
  );
}
