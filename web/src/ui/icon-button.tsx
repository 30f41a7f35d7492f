import { forwardRef, type MouseEventHandler, type ReactNode } from "react";
import { Button } from "./button";
import { cn } from "./cn";

export interface IconButtonProps {
  label: string;
  onClick?: MouseEventHandler<HTMLButtonElement>;
  disabled?: boolean;
  destructive?: boolean;
  children: ReactNode;
}

/** An icon-only ghost button whose accessible name and tooltip are `label`. */
export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, onClick, disabled, destructive = false, children },
  ref,
) {
  return (
    <Button
      ref={ref}
      type="button"
      variant="ghost"
      size="icon"
      aria-label={label}
      title={label}
      onClick={onClick}
      disabled={disabled}
      className={cn(destructive && "text-destructive hover:bg-destructive/10")}
    >
      {children}
    </Button>
  );
});
IconButton.displayName = "IconButton";
