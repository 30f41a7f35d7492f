import { useRef, type KeyboardEvent, type ReactNode } from "react";
import { Button } from "./button";
import { usePanel } from "./use-panel";

export interface ConfirmPanelProps {
  icon: ReactNode;
  title: string;
  message?: ReactNode;
  extra?: string;
  confirmLabel: string;
  cancelLabel: string;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/**
 * An inline confirmation. It never closes itself: the caller removes it or
 * marks it busy. Focus starts on cancel so a stray Enter does not confirm.
 */
export function ConfirmPanel({
  icon,
  title,
  message,
  extra,
  confirmLabel,
  cancelLabel,
  busy = false,
  onConfirm,
  onCancel,
}: ConfirmPanelProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const panel = usePanel({ onCancel, busy, initialFocus: cancelRef });

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    // Enclosing views have their own Enter handling (the NAS browser opens a
    // folder and clears its selection): Enter meant for the panel stays here.
    if (event.key === "Enter") event.stopPropagation();
    panel.onKeyDown(event);
  }

  return (
    <div
      {...panel}
      onKeyDown={onKeyDown}
      role="group"
      aria-label={title}
      className="flex flex-col gap-3 rounded-lg border border-status-error p-4"
    >
      <h2 className="flex items-center gap-2 font-medium text-status-error [&>svg]:size-4">
        {icon}
        <span>{title}</span>
      </h2>
      {message !== undefined && message !== null && message !== "" && <div className="text-sm">{message}</div>}
      {extra && <p className="text-sm font-medium text-status-error">{extra}</p>}
      <div className="flex flex-wrap items-center gap-2">
        <Button type="button" variant="destructive" disabled={busy} onClick={onConfirm}>
          {confirmLabel}
        </Button>
        <Button ref={cancelRef} type="button" variant="ghost" disabled={busy} onClick={onCancel}>
          {cancelLabel}
        </Button>
      </div>
    </div>
  );
}
