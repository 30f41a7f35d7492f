import { LoaderCircle, TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import { ProfilesView } from "../profiles/ProfilesView";
import { SignInPanel } from "../session/SignInPanel";
import { sessionStore, useSessionStore, type SessionPhase } from "../session/sessionStore";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { ToastStack } from "../ui/toast-stack";
import { MainShell } from "./MainShell";
import { SimpleFrame } from "./SimpleFrame";
import { usePanel } from "../ui/use-panel";

function Connecting() {
  const { t } = useTranslation();
  return (
    <div role="status" className="flex flex-col items-center gap-3 py-12">
      <LoaderCircle aria-hidden="true" className="size-6 animate-spin text-muted-foreground" />
      <p className="text-sm text-muted-foreground">{t("session.connecting")}</p>
    </div>
  );
}

function ConnectError({ message }: { message: string }) {
  const { t } = useTranslation();
  const panel = usePanel({ onCancel: () => sessionStore.getState().reset() });
  return (
    <Card {...panel} className="border-destructive">
      <CardHeader>
        <h2 className="flex items-center gap-2 font-semibold text-destructive">
          <TriangleAlert aria-hidden="true" className="size-5" />
          {t("session.errorTitle")}
        </h2>
      </CardHeader>
      <CardContent className="flex flex-col items-start gap-4 pt-0">
        <p role="alert" className="text-sm">
          {message}
        </p>
        <Button type="button" variant="outline" onClick={() => sessionStore.getState().reset()}>
          {t("profiles.cancel")}
        </Button>
      </CardContent>
    </Card>
  );
}

// Every phase but `connected` renders the same SimpleFrame at the same place,
// so its header (and the update check it runs on mount) survives the changes.
function Screen({ phase }: { phase: SessionPhase }) {
  switch (phase.kind) {
    case "connected":
      return <MainShell session={phase.session} />;
    case "connecting":
      return (
        <SimpleFrame width="md">
          <Connecting />
        </SimpleFrame>
      );
    case "needsCredentials":
    case "needsOtp":
      return (
        <SimpleFrame width="md">
          <SignInPanel />
        </SimpleFrame>
      );
    case "error":
      return (
        <SimpleFrame width="md">
          <ConnectError message={phase.message} />
        </SimpleFrame>
      );
    default:
      return (
        <SimpleFrame>
          <ProfilesView />
        </SimpleFrame>
      );
  }
}

export function AppRoot() {
  const phase = useSessionStore((s) => s.phase);
  return (
    <>
      <Screen phase={phase} />
      <ToastStack />
    </>
  );
}
