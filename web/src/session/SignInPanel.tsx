import { useTranslation } from "react-i18next";
import { ViewPlaceholder } from "../ui/view-placeholder";

export function SignInPanel() {
  const { t } = useTranslation();
  return <ViewPlaceholder title={t("session.signIn")} />;
}
