import { Search, UserPlus, UserRoundPlus, Users } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { useSessionStore } from "../session/sessionStore";
import { Button } from "../ui/button";
import { Card, CardContent } from "../ui/card";
import { Input } from "../ui/form";
import { IconTile } from "../ui/icon-tile";
import { showToast } from "../ui/toast-store";
import { updateUser, type User } from "./api";
import { DeleteUserPanel, GrantAdminPanel, ResetPasswordPanel } from "./AccountPanels";
import { isSelfAccount } from "./display";
import { ErrorLine, userLabel } from "./parts";
import { UserDetail } from "./UserDetail";
import { UserForm } from "./UserForm";
import { usersStore, useUsersStore } from "./usersStore";
import { UsersTable } from "./UsersTable";
import { OffboardingWizard, OnboardingWizard } from "../bulk/wizards";

export const SEARCH_PAUSE_MS = 350;

type Origin = { kind: "list" } | { kind: "detail"; email: string };

type View =
  | { kind: "list" }
  | { kind: "detail"; email: string }
  | { kind: "create" }
  | { kind: "edit"; user: User; origin: Origin }
  | { kind: "delete"; user: User; origin: Origin }
  | { kind: "reset"; user: User; origin: Origin }
  | { kind: "offboard"; user: User }
  | { kind: "onboard" };

export function UsersView() {
  const { t } = useTranslation();
  const users = useUsersStore((s) => s.users);
  const totalCount = useUsersStore((s) => s.totalCount);
  const page = useUsersStore((s) => s.page);
  const perPage = useUsersStore((s) => s.perPage);
  const query = useUsersStore((s) => s.query);
  const loading = useUsersStore((s) => s.loading);
  const error = useUsersStore((s) => s.error);
  const canonicalEmail = useSessionStore((s) => (s.phase.kind === "connected" ? s.phase.session.canonicalEmail : ""));

  const [view, setViewState] = useState<View>({ kind: "list" });
  const [searchText, setSearchText] = useState("");
  const [pendingEmail, setPendingEmail] = useState<string | null>(null);
  const [rowError, setRowError] = useState<{ email: string; message: string } | null>(null);
  const [grantCandidate, setGrantCandidate] = useState<User | null>(null);

  const setView = useCallback((next: View) => {
    setGrantCandidate(null);
    setViewState(next);
  }, []);

  useEffect(() => {
    void usersStore.getState().loadPage(1);
  }, []);

  useEffect(() => {
    const timer = setTimeout(() => {
      if (searchText.trim() !== usersStore.getState().query) void usersStore.getState().setQuery(searchText);
    }, SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [searchText, query]);

  const detailUser = view.kind === "detail" ? users.find((u) => u.email === view.email) : undefined;
  useEffect(() => {
    if (view.kind === "detail" && detailUser === undefined) setView({ kind: "list" });
  }, [view, detailUser, setView]);

  const refresh = () => usersStore.getState().refresh();

  async function runRowAction(email: string, action: () => Promise<void>) {
    setPendingEmail(email);
    setRowError(null);
    try {
      await action();
    } catch (err) {
      setRowError({ email, message: describeError(err) });
    } finally {
      setPendingEmail(null);
    }
  }

  function toggleActive(user: User, active = !user.isActive) {
    const name = userLabel(user);
    const done = active ? "feedback.userActivated" : "feedback.userDeactivated";
    const undone = active ? "feedback.userDeactivated" : "feedback.userActivated";
    return runRowAction(user.email, async () => {
      await updateUser(user.email, { isActive: active });
      await refresh();
      showToast(t(done, { name }), {
        undoneMessage: t(undone, { name }),
        run: async () => {
          await updateUser(user.email, { isActive: !active });
          await refresh();
        },
      });
    });
  }

  function toggleAdmin(user: User) {
    const name = userLabel(user);
    if (!user.isStaff) {
      setGrantCandidate(user);
      return;
    }
    void runRowAction(user.email, async () => {
      await updateUser(user.email, { isStaff: false });
      await refresh();
      showToast(t("feedback.adminRevoked", { name }), {
        undoneMessage: t("feedback.adminGranted", { name }),
        run: async () => {
          await updateUser(user.email, { isStaff: true });
          await refresh();
        },
      });
    });
  }

  function grantAdmin(user: User) {
    setGrantCandidate(null);
    void runRowAction(user.email, async () => {
      await updateUser(user.email, { isStaff: true });
      await refresh();
      showToast(t("feedback.adminGranted", { name: userLabel(user) }));
    });
  }

  const backTo = (origin: Origin): View => (origin.kind === "detail" ? origin : { kind: "list" });

  if (view.kind === "detail") {
    if (!detailUser) return null;
    return (
      <div className="flex flex-col gap-4">
        {rowError?.email === detailUser.email && <ErrorLine message={rowError.message} />}
        {grantCandidate && (
          <GrantAdminPanel
            name={userLabel(grantCandidate)}
            busy={pendingEmail === grantCandidate.email}
            onConfirm={() => grantAdmin(grantCandidate)}
            onCancel={() => setGrantCandidate(null)}
          />
        )}
        <UserDetail
          user={detailUser}
          busy={pendingEmail === detailUser.email}
          selfAccount={isSelfAccount(canonicalEmail, detailUser.email)}
          onBack={() => setView({ kind: "list" })}
          onEdit={() => setView({ kind: "edit", user: detailUser, origin: view })}
          onReset={() => setView({ kind: "reset", user: detailUser, origin: view })}
          onDelete={() => setView({ kind: "delete", user: detailUser, origin: view })}
          onToggleActive={() => void toggleActive(detailUser)}
          onToggleAdmin={() => toggleAdmin(detailUser)}
          onOffboard={() => setView({ kind: "offboard", user: detailUser })}
        />
      </div>
    );
  }

  if (view.kind === "offboard" || view.kind === "onboard") {
    const close = () => {
      void refresh();
      setView(view.kind === "offboard" ? { kind: "detail", email: view.user.email } : { kind: "list" });
    };
    return view.kind === "offboard" ? (
      <OffboardingWizard user={view.user} onClose={close} />
    ) : (
      <OnboardingWizard onClose={close} />
    );
  }

  const searching = query !== "";
  const pageCount = searching ? 1 : Math.max(1, Math.ceil(totalCount / perPage));

  let panel = null;
  switch (view.kind) {
    case "create":
      panel = (
        <UserForm
          onDone={() => {
            void refresh();
            setView({ kind: "list" });
          }}
          onCancel={() => setView({ kind: "list" })}
        />
      );
      break;
    case "edit":
      panel = (
        <UserForm
          key={view.user.email}
          initial={view.user}
          onDone={() => {
            void refresh();
            setView(backTo(view.origin));
          }}
          onCancel={() => setView(backTo(view.origin))}
        />
      );
      break;
    case "delete":
      panel = (
        <DeleteUserPanel
          key={view.user.email}
          user={view.user}
          onDone={() => {
            showToast(t("feedback.userDeleted", { name: userLabel(view.user) }));
            void refresh();
            setView({ kind: "list" });
          }}
          onCancel={() => setView(backTo(view.origin))}
          onDeactivateInstead={() => {
            setView(backTo(view.origin));
            void toggleActive(view.user, false);
          }}
        />
      );
      break;
    case "reset":
      panel = <ResetPasswordPanel key={view.user.email} user={view.user} onClose={() => setView(backTo(view.origin))} />;
      break;
  }

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center justify-between gap-4">
        <div className="flex items-center gap-3">
          <IconTile variant="users" size="md">
            <Users />
          </IconTile>
          <div>
            <h2 className="text-xl font-semibold">{t("users.heading")}</h2>
            <p className="text-sm text-muted-foreground">
              {searching ? t("users.matchCount", { count: totalCount }) : t("users.total", { count: totalCount })}
            </p>
          </div>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <div className="relative">
            <Search
              className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground"
              aria-hidden="true"
            />
            <Input
              type="search"
              aria-label={t("users.search")}
              placeholder={t("users.search")}
              className="w-72 pl-9"
              value={searchText}
              onChange={(e) => setSearchText(e.target.value)}
            />
          </div>
          <Button type="button" variant="outline" onClick={() => setView({ kind: "onboard" })}>
            <UserRoundPlus className="size-4" aria-hidden="true" />
            {t("bulk.onboardAction")}
          </Button>
          <Button type="button" onClick={() => setView({ kind: "create" })}>
            <UserPlus className="size-4" aria-hidden="true" />
            {t("users.add")}
          </Button>
        </div>
      </div>
      {panel}
      <ErrorLine message={error} />
      {rowError && <ErrorLine message={rowError.message} />}
      <Card>
        <CardContent className="p-0">
          {loading ? (
            <div role="status" aria-busy="true" aria-label={t("users.loading")} className="flex flex-col">
              {Array.from({ length: 6 }, (_, i) => (
                <div key={i} data-testid="user-skeleton" className="flex items-center gap-3 border-b border-border px-4 py-3 last:border-0">
                  <div className="size-8 animate-pulse rounded-full bg-muted" />
                  <div className="h-3 w-48 animate-pulse rounded bg-muted" />
                </div>
              ))}
            </div>
          ) : error !== null ? null : users.length === 0 ? (
            <p className="px-4 py-8 text-center text-sm text-muted-foreground">
              {searching ? t("users.emptySearch", { query }) : t("users.empty")}
            </p>
          ) : (
            <UsersTable
              users={users}
              pendingEmail={pendingEmail}
              onDetails={(u) => setView({ kind: "detail", email: u.email })}
              onEdit={(u) => setView({ kind: "edit", user: u, origin: { kind: "list" } })}
              onToggleActive={(u) => void toggleActive(u)}
              onReset={(u) => setView({ kind: "reset", user: u, origin: { kind: "list" } })}
              onDelete={(u) => setView({ kind: "delete", user: u, origin: { kind: "list" } })}
            />
          )}
        </CardContent>
      </Card>
      {!searching && (
        <div className="flex items-center justify-between gap-4 text-sm">
          <span className="text-muted-foreground" data-testid="users-range">
            {totalCount === 0
              ? t("users.showingNone")
              : t("users.showingRange", {
                  from: (page - 1) * perPage + 1,
                  to: Math.min(page * perPage, totalCount),
                  total: totalCount,
                })}
          </span>
          <div className="flex items-center gap-2">
            <Button
              type="button"
              variant="outline"
              size="sm"
              disabled={page <= 1 || loading}
              onClick={() => void usersStore.getState().loadPage(page - 1)}
            >
              {t("users.prev")}
            </Button>
            <span>{t("users.pageOf", { page, pages: pageCount })}</span>
            <Button
              type="button"
              variant="outline"
              size="sm"
              disabled={page >= pageCount || loading}
              onClick={() => void usersStore.getState().loadPage(page + 1)}
            >
              {t("users.next")}
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
