import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import "./i18n";
import { AppRoot } from "./app/AppRoot";
import { installBridge } from "./ipc";
import { installFocusKeeper } from "./ui/use-panel";

installBridge();
installFocusKeeper();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
