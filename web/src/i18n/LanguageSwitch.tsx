import { Languages } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../ui/cn";
import { LANGUAGES, type LanguageCode } from "./languages";

export interface LanguageSwitchProps {
  className?: string;
}

export function LanguageSwitch({ className }: LanguageSwitchProps) {
  const { t, i18n } = useTranslation();
  const current = i18n.resolvedLanguage ?? "en";

  // A click always sets the language, also the current one; the detector
  // writes the choice to storage and the html lang attribute follows.
  const choose = (code: LanguageCode) => void i18n.changeLanguage(code);

  return (
    <div
      role="group"
      aria-label={t("language.aria")}
      className={cn(
        "flex shrink-0 items-center gap-0.5 rounded-md border border-border bg-background p-1",
        className,
      )}
    >
      <Languages aria-hidden="true" className="mx-1 size-4 text-muted-foreground" />
      {LANGUAGES.map(({ code, label }) => {
        const active = code === current;
        return (
          <button
            key={code}
            type="button"
            title={label}
            aria-pressed={active}
            onClick={() => choose(code)}
            className={cn(
              "rounded px-2 py-1 text-xs font-semibold tracking-[0.03em] transition-colors duration-150",
              active
                ? "bg-primary text-primary-foreground"
                : "text-muted-foreground hover:bg-muted hover:text-foreground",
            )}
          >
            {code.toUpperCase()}
            <span className="sr-only"> — {label}</span>
          </button>
        );
      })}
    </div>
  );
}
