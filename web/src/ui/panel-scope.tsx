import type { ReactNode } from "react";
import { usePanel, type PanelOptions } from "./use-panel";

/**
 * usePanel for a panel that a larger view renders inline: wrap the panel's
 * markup; the wrapper takes no box of its own.
 */
export function PanelScope({ children, ...options }: PanelOptions & { children: ReactNode }) {
  const panel = usePanel(options);
  return (
    <div {...panel} className="contents">
      {children}
    </div>
  );
}
