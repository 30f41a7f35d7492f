import type { ReactNode } from "react";
import { LanguageSwitch } from "../i18n/LanguageSwitch";
import { cn } from "../ui/cn";
import { UpdateIndicator } from "../updates/UpdateIndicator";
import { AppLogo } from "./AppLogo";

export interface SimpleFrameProps {
  children: ReactNode;
  /** "md" caps the content at 28rem, "3xl" at 48rem. */
  width?: "md" | "3xl";
}

/** The page while no connection is open. */
export function SimpleFrame({ children, width = "3xl" }: SimpleFrameProps) {
  return (
    <div className="min-h-screen bg-[#f1f5f9]">
      <header className="border-t-[3px] border-t-brand-corporate bg-white shadow-sm">
        <div className="mx-auto flex max-w-3xl items-center justify-between gap-4 px-8 py-4">
          {/* The product name is the page's top heading until a connection opens. */}
          <h1>
            <AppLogo size={30} />
          </h1>
          <div className="flex items-center gap-3">
            <UpdateIndicator />
            <LanguageSwitch />
          </div>
        </div>
      </header>
      <main data-frame-width={width} className="p-8">
        <div className={cn("mx-auto w-full", width === "md" ? "max-w-md" : "max-w-3xl")}>{children}</div>
      </main>
    </div>
  );
}
