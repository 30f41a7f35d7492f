import { forwardRef, type HTMLAttributes } from "react";
import { cn } from "./cn";

export type PillStatus = "active" | "online" | "warning" | "error" | "info" | "offline";
export type PillSize = "sm" | "default" | "lg";

const tones: Record<PillStatus, string> = {
  active: "text-status-active bg-status-active-bg",
  online: "text-status-active bg-status-active-bg",
  warning: "text-status-warning bg-status-warning-bg",
  error: "text-status-error bg-status-error-bg",
  info: "text-status-info bg-status-info-bg",
  offline: "text-status-offline bg-status-offline-bg",
};

const sizes: Record<PillSize, { box: string; dot: string }> = {
  sm: { box: "px-2 py-0.5 text-[11px]", dot: "size-1.5" },
  default: { box: "px-2.5 py-[3px] text-xs", dot: "size-2" },
  lg: { box: "px-3 py-1 text-sm", dot: "size-2.5" },
};

export interface StatusPillProps extends HTMLAttributes<HTMLSpanElement> {
  status: PillStatus;
  size?: PillSize;
  showDot?: boolean;
  pulse?: boolean;
}

export const StatusPill = forwardRef<HTMLSpanElement, StatusPillProps>(function StatusPill(
  { status, size = "default", showDot = true, pulse = false, className, children, ...rest },
  ref,
) {
  const s = sizes[size];
  return (
    <span
      ref={ref}
      className={cn(
        "inline-flex items-center gap-1.5 whitespace-nowrap rounded-full font-semibold leading-none",
        tones[status],
        s.box,
        className,
      )}
      {...rest}
    >
      {showDot && (
        <span
          data-testid="status-dot"
          aria-hidden="true"
          className={cn("inline-block shrink-0 rounded-full bg-current", s.dot, pulse && "animate-pulse-live")}
        />
      )}
      {children}
    </span>
  );
});
StatusPill.displayName = "StatusPill";
