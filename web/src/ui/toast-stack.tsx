import { CircleCheck, TriangleAlert, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "./cn";
import { IconButton } from "./icon-button";
import { toastStore, useToastStore } from "./toast-store";

/** The visible toasts, bottom-right above everything; rendered beside every screen. */
export function ToastStack() {
  const { t } = useTranslation();
  const toasts = useToastStore((s) => s.toasts);
  if (toasts.length === 0) return null;
  const { dismiss, hold, release, runUndo } = toastStore.getState();

  return (
    <div className="pointer-events-none fixed right-4 bottom-4 z-50 flex w-80 flex-col gap-2">
      {toasts.map((toast) => {
        const failed = toast.tone === "undoError";
        return (
          <div
            key={toast.id}
            role={failed ? "alert" : "status"}
            onPointerEnter={() => hold(toast.id)}
            onPointerLeave={() => release(toast.id)}
            className={cn(
              "pointer-events-auto flex items-start gap-3 rounded-lg border bg-card p-3 text-sm text-card-foreground shadow-md",
              failed ? "border-status-error" : "border-border",
            )}
          >
            {failed ? (
              <TriangleAlert aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-status-error" />
            ) : (
              <CircleCheck aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-status-active" />
            )}
            <div className="flex min-w-0 flex-1 flex-col gap-1">
              {failed && <p className="font-medium text-status-error">{t("feedback.undoFailedTitle")}</p>}
              <p className="break-words">{toast.message}</p>
              {toast.undo && (
                <button
                  type="button"
                  disabled={toast.undoRunning}
                  onClick={() => void runUndo(toast.id)}
                  className="self-start text-sm font-medium text-primary hover:underline disabled:cursor-default disabled:opacity-50"
                >
                  {t("feedback.undo")}
                </button>
              )}
            </div>
            <IconButton label={t("feedback.dismiss")} onClick={() => dismiss(toast.id)}>
              <X aria-hidden="true" className="size-4" />
            </IconButton>
          </div>
        );
      })}
    </div>
  );
}
