import { forwardRef, type InputHTMLAttributes, type LabelHTMLAttributes, type SelectHTMLAttributes } from "react";
import { cn } from "./cn";

const focusRing = "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
// A native select paints no box-shadow in WebKit, so its ring is an outline.
export const selectFocusRing = "focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-ring";

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input(
  { className, ...rest },
  ref,
) {
  return (
    <input
      ref={ref}
      className={cn(
        "flex h-10 w-full rounded-md border border-input bg-background px-3 py-2 text-sm",
        focusRing,
        "disabled:opacity-50",
        className,
      )}
      {...rest}
    />
  );
});
Input.displayName = "Input";

export const Label = forwardRef<HTMLLabelElement, LabelHTMLAttributes<HTMLLabelElement>>(function Label(
  { className, ...rest },
  ref,
) {
  return <label ref={ref} className={cn("text-sm font-medium leading-none", className)} {...rest} />;
});
Label.displayName = "Label";

export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function Select(
  { className, ...rest },
  ref,
) {
  return (
    <select
      ref={ref}
      className={cn(
        "flex h-9 w-fit rounded-md border border-input bg-background px-2 text-sm",
        selectFocusRing,
        "disabled:cursor-not-allowed disabled:opacity-50",
        className,
      )}
      {...rest}
    />
  );
});
Select.displayName = "Select";
