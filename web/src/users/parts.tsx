import { useTranslation } from "react-i18next";
import { cn } from "../ui/cn";
import { formatGb } from "../lib/format";
import { useLocale } from "../lib/useLocale";
import { avatarTint, displayAddress, initialsOf } from "./display";
import type { User } from "./api";

/** The name shown for an account in titles and toasts. */
export function userLabel(user: User): string {
  return user.name !== "" ? user.name : displayAddress(user.contactEmail, user.email);
}

export function UserAvatar({ user, large = false }: { user: User; large?: boolean }) {
  const tint = avatarTint(user.email);
  return (
    <span
      aria-hidden="true"
      style={{ backgroundColor: tint.background, color: tint.text }}
      className={cn(
        "inline-flex shrink-0 items-center justify-center rounded-full font-semibold",
        large ? "size-12 text-base" : "size-8 text-xs",
      )}
    >
      {initialsOf(user.name, displayAddress(user.contactEmail, user.email))}
    </span>
  );
}

export type QuotaTone = "error" | "warning" | "brand";

export interface QuotaShare {
  /** Unrounded: above 100 when the account is over its quota. */
  percent: number;
  tone: QuotaTone;
}

/** Null when the account has no individual quota. */
export function quotaShare(user: Pick<User, "quotaUsage" | "quotaTotal">): QuotaShare | null {
  if (user.quotaTotal == null || !(user.quotaTotal > 0)) return null;
  const percent = (user.quotaUsage / user.quotaTotal) * 100;
  return { percent, tone: percent > 100 ? "error" : percent >= 90 ? "warning" : "brand" };
}

const barTones: Record<QuotaTone, string> = {
  error: "bg-status-error",
  warning: "bg-status-warning",
  brand: "bg-primary",
};

/** Used space, then either "no individual quota" or a bar with "p% · total". */
export function StorageUse({ user, progressbar = false }: { user: User; progressbar?: boolean }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const share = quotaShare(user);
  return (
    <div className="flex min-w-32 flex-col gap-1">
      <span className="text-sm font-medium">{formatGb(user.quotaUsage, locale)}</span>
      {share === null ? (
        <span className="text-xs text-muted-foreground">{t("users.quotaNotSet")}</span>
      ) : (
        <div className="flex items-center gap-2">
          <div
            className="h-1.5 w-20 overflow-hidden rounded-full bg-muted"
            {...(progressbar
              ? {
                  role: "progressbar",
                  "aria-valuemin": 0,
                  "aria-valuemax": 100,
                  "aria-valuenow": Math.min(100, Math.round(share.percent)),
                }
              : {})}
          >
            <div
              data-testid="quota-bar"
              data-tone={share.tone}
              className={cn("h-full rounded-full", barTones[share.tone])}
              style={{ width: `${Math.min(share.percent, 100)}%` }}
            />
          </div>
          <span className="whitespace-nowrap text-xs text-muted-foreground">
            {`${Math.round(share.percent)}% · ${formatGb(user.quotaTotal ?? 0, locale)}`}
          </span>
        </div>
      )}
    </div>
  );
}

export function ErrorLine({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <p role="alert" className="text-sm text-status-error">
      {message}
    </p>
  );
}
