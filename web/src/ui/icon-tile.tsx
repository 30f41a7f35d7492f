import { forwardRef, type HTMLAttributes } from "react";
import { cn } from "./cn";

export type IconTileVariant = "users" | "storage" | "reports" | "default";
export type IconTileSize = "xs" | "sm" | "md" | "lg" | "xl";

const variants: Record<IconTileVariant, string> = {
  users: "bg-[#dbeafe] text-[#2563eb]",
  storage: "bg-[#cffafe] text-[#0891b2]",
  reports: "bg-[#e0e7ff] text-[#4f46e5]",
  default: "bg-[#f1f5f9] text-[#475569]",
};

const sizes: Record<IconTileSize, string> = {
  xs: "size-7 rounded-sm [&>svg]:size-3.5",
  sm: "size-[34px] rounded-sm [&>svg]:size-4",
  md: "size-[42px] rounded-lg [&>svg]:size-5",
  lg: "size-[50px] rounded-lg [&>svg]:size-6",
  xl: "size-[60px] rounded-xl [&>svg]:size-7",
};

export interface IconTileProps extends HTMLAttributes<HTMLDivElement> {
  variant?: IconTileVariant;
  size?: IconTileSize;
}

/** A square holding one icon; callers may replace the colours through className. */
export const IconTile = forwardRef<HTMLDivElement, IconTileProps>(function IconTile(
  { variant = "default", size = "md", className, ...rest },
  ref,
) {
  return (
    <div
      ref={ref}
      className={cn("inline-flex shrink-0 items-center justify-center", sizes[size], variants[variant], className)}
      {...rest}
    />
  );
});
IconTile.displayName = "IconTile";
