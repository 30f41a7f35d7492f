import { Eye, EyeOff, Link2, Trash2 } from "lucide-react";
import { Fragment, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { formatRelativeTime } from "../lib/format";
import { createGeneration } from "../lib/generation";
import { useLocale } from "../lib/useLocale";
import { Button } from "../ui/button";
import { Card, CardContent } from "../ui/card";
import { cn } from "../ui/cn";
import { Select } from "../ui/form";
import { IconButton } from "../ui/icon-button";
import { IconTile } from "../ui/icon-tile";
import { StatusPill } from "../ui/status-pill";
import { showToast } from "../ui/toast-store";
import { avatarTint, initialsOf } from "../users/display";
import { getLink, revokeLink, type LinkDetail, type LinkKind, type LinkOrderBy, type ShareLink } from "./api";
import { linksStore, LINKS_PER_PAGE, useLinksStore } from "./linksStore";
import { PanelScope } from "../ui/panel-scope";

export type LinkExpiry = { kind: "expired" } | { kind: "never" } | { kind: "at"; date: string };

export function linkExpiry(link: Pick<ShareLink, "isExpired" | "expireDate">): LinkExpiry {
  if (link.isExpired) return { kind: "expired" };
  if (link.expireDate === null) return { kind: "never" };
  return { kind: "at", date: link.expireDate };
}

export function pageCount(count: number): number {
  return Math.max(1, Math.ceil(count / LINKS_PER_PAGE));
}

function Alert({ text }: { text: string }) {
  return (
    <p role="alert" className="rounded-md border border-destructive/30 bg-destructive/5 px-3 py-2 text-sm text-destructive">
      {text}
    </p>
  );
}

export function LinksView() {
  const { t } = useTranslation();
  const s = useLinksStore((state) => state);
  const [pending, setPending] = useState<ShareLink | null>(null);
  const [revoking, setRevoking] = useState(false);
  const [revokeError, setRevokeError] = useState<string | null>(null);

  useEffect(() => {
    void linksStore.getState().loadPage(linksStore.getState().page);
  }, []);

  async function confirmRevoke(link: ShareLink) {
    setRevoking(true);
    setRevokeError(null);
    try {
      await revokeLink(s.kind, link.token);
    } catch (err) {
      setRevokeError(describeError(err));
      setRevoking(false);
      return;
    }
    setPending(null);
    setRevoking(false);
    linksStore.getState().setOpenToken(null);
    await linksStore.getState().refresh();
    showToast(t("feedback.linkRevoked"));
  }

  if (pending) {
    const cancelRevoke = () => {
      setRevokeError(null);
      setPending(null);
    };
    return (
      <PanelScope onCancel={cancelRevoke} busy={revoking}>
      <div role="group" aria-label={t("links.revokeTitle")} className="flex flex-col gap-3 rounded-lg border border-destructive/50 bg-card p-6">
        <h2 className="text-lg font-semibold text-destructive">{t("links.revokeTitle")}</h2>
        <p className="break-all font-mono text-sm">{pending.name}</p>
        <p className="text-sm">
          {t("links.creator")}: {pending.creatorName !== "" ? pending.creatorName : pending.creatorEmail}
        </p>
        <p className="text-sm text-muted-foreground">{t("links.revokeWarning")}</p>
        {revokeError !== null && <Alert text={revokeError} />}
        <div className="flex gap-2">
          <Button type="button" variant="destructive" disabled={revoking} onClick={() => void confirmRevoke(pending)}>
            {t("links.revokeConfirm")}
          </Button>
          <Button
            type="button"
            variant="ghost"
            disabled={revoking}
            onClick={cancelRevoke}
          >
            {t("links.cancel")}
          </Button>
        </div>
      </div>
      </PanelScope>
    );
  }

  const pages = pageCount(s.count);
  const kindTitle = t(s.kind === "share" ? "links.kindShare" : "links.kindUpload");

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center justify-between gap-4">
        <div className="flex items-center gap-3">
          <IconTile variant="reports">
            <Link2 aria-hidden="true" />
          </IconTile>
          <div>
            <h2 className="text-xl font-semibold">{kindTitle}</h2>
            <p className="text-sm text-muted-foreground">{t("links.total", { count: s.count })}</p>
          </div>
        </div>
        <div role="group" aria-label={t("links.kindLabel")} className="inline-flex rounded-md border border-border bg-card p-0.5">
          {(["share", "upload"] as LinkKind[]).map((kind) => (
            <button
              key={kind}
              type="button"
              aria-pressed={s.kind === kind}
              onClick={() => {
                setRevokeError(null);
                void linksStore.getState().setKind(kind);
              }}
              className={cn(
                "rounded px-3 py-1.5 text-sm font-medium",
                s.kind === kind ? "bg-primary text-primary-foreground" : "text-muted-foreground hover:bg-muted",
              )}
            >
              {t(kind === "share" ? "links.kindShare" : "links.kindUpload")}
            </button>
          ))}
        </div>
      </div>
      <div className="flex flex-wrap items-end gap-3">
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{t("links.sortBy")}</span>
          <Select
            value={s.orderBy ?? ""}
            onChange={(e) => {
              const key = e.target.value === "" ? null : (e.target.value as LinkOrderBy);
              void linksStore.getState().setOrder(key, key === null ? null : (s.direction ?? "desc"));
            }}
          >
            <option value="">{t("links.sortNone")}</option>
            <option value="ctime">{t("links.sortCtime")}</option>
            <option value="view_cnt">{t("links.sortViews")}</option>
          </Select>
        </label>
        {s.orderBy !== null && (
          <label className="flex flex-col gap-1 text-sm">
            <span className="font-medium">{t("links.sortDirection")}</span>
            <Select
              value={s.direction ?? "desc"}
              onChange={(e) => void linksStore.getState().setOrder(s.orderBy, e.target.value as "asc" | "desc")}
            >
              <option value="desc">{t("links.directionDesc")}</option>
              <option value="asc">{t("links.directionAsc")}</option>
            </Select>
          </label>
        )}
      </div>
      <p className="text-xs text-muted-foreground">{t("links.noPasswordColumn")}</p>
      {s.error !== null && <Alert text={s.error} />}
      {revokeError !== null && <Alert text={revokeError} />}
      <Card>
        <CardContent className="p-0 pt-0">
          {s.loading ? (
            <div role="status" aria-busy="true" aria-label={t("links.loading")} className="flex flex-col gap-3 p-6">
              {Array.from({ length: 5 }, (_, i) => (
                <div key={i} className="h-5 animate-pulse rounded bg-muted" />
              ))}
            </div>
          ) : s.error === null && s.links.length === 0 ? (
            <div className="flex flex-col items-center gap-2 p-10 text-sm text-muted-foreground">
              <Link2 aria-hidden="true" className="size-6" />
              {t(s.kind === "share" ? "links.emptyShare" : "links.emptyUpload")}
            </div>
          ) : s.error === null ? (
            <LinksTable
              kind={s.kind}
              links={s.links}
              openToken={s.openToken}
              onToggleDetails={(token) => linksStore.getState().setOpenToken(s.openToken === token ? null : token)}
              onRevoke={(link) => {
                setRevokeError(null);
                setPending(link);
              }}
            />
          ) : null}
        </CardContent>
      </Card>
      <div className="flex items-center justify-end gap-3 text-sm">
        <Button
          type="button"
          variant="outline"
          size="sm"
          disabled={s.page <= 1 || s.loading}
          onClick={() => void linksStore.getState().loadPage(s.page - 1)}
        >
          {t("links.previous")}
        </Button>
        <span>{t("links.pageOf", { page: s.page, pages })}</span>
        <Button
          type="button"
          variant="outline"
          size="sm"
          disabled={s.page >= pages || s.loading}
          onClick={() => void linksStore.getState().loadPage(s.page + 1)}
        >
          {t("links.next")}
        </Button>
      </div>
    </div>
  );
}

export interface LinksTableProps {
  kind: LinkKind;
  links: ShareLink[];
  openToken: string | null;
  onToggleDetails(token: string): void;
  onRevoke(link: ShareLink): void;
}

export function LinksTable({ kind, links, openToken, onToggleDetails, onRevoke }: LinksTableProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const now = Date.now();
  return (
    <div className="overflow-x-auto">
      <table className="w-full text-sm">
        <thead>
          <tr className="border-b border-border text-left text-xs uppercase text-muted-foreground">
            <th className="px-4 py-2 font-medium">{t(kind === "upload" ? "links.colPath" : "links.colName")}</th>
            <th className="px-4 py-2 font-medium">{t("links.creator")}</th>
            <th className="px-4 py-2 font-medium">{t("links.created")}</th>
            <th className="px-4 py-2 text-right font-medium">{t("links.views")}</th>
            <th className="px-4 py-2 font-medium">{t("links.expires")}</th>
            <th className="px-4 py-2">
              <span className="sr-only">{t("links.rowActions")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {links.map((link) => {
            const open = openToken === link.token;
            const creator = link.creatorName !== "" ? link.creatorName : link.creatorEmail;
            const tint = avatarTint(link.creatorEmail);
            const created = link.ctime ? formatRelativeTime(link.ctime, locale, now) : null;
            return (
              <Fragment key={link.token}>
                <tr className="border-b border-border" data-link-token={link.token}>
                  <td className="max-w-72 truncate px-4 py-2 font-medium" title={link.name}>
                    {link.name}
                  </td>
                  <td className="px-4 py-2">
                    <span className="flex items-center gap-2">
                      <span
                        aria-hidden="true"
                        style={{ backgroundColor: tint.background, color: tint.text }}
                        className="inline-flex size-7 shrink-0 items-center justify-center rounded-full text-[11px] font-semibold"
                      >
                        {initialsOf(link.creatorName, creator)}
                      </span>
                      <span className="truncate">{creator}</span>
                    </span>
                  </td>
                  <td className="px-4 py-2">
                    {created ?? <span className="text-muted-foreground">{t("links.createdUnknown")}</span>}
                  </td>
                  <td className="px-4 py-2 text-right tabular-nums">{link.viewCnt}</td>
                  <td className="px-4 py-2">
                    <ExpiryCell expiry={linkExpiry(link)} locale={locale} now={now} />
                  </td>
                  <td className="px-4 py-2">
                    <div className="flex justify-end gap-1">
                      <IconButton label={t(open ? "links.hideDetails" : "links.details")} onClick={() => onToggleDetails(link.token)}>
                        {open ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
                      </IconButton>
                      <IconButton label={t("links.revoke")} destructive onClick={() => onRevoke(link)}>
                        <Trash2 className="size-4" />
                      </IconButton>
                    </div>
                  </td>
                </tr>
                {open && (
                  <tr className="border-b border-border bg-muted/40">
                    <td colSpan={6} className="px-4 py-3">
                      <LinkDetailPanel kind={kind} token={link.token} />
                    </td>
                  </tr>
                )}
              </Fragment>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function ExpiryCell({ expiry, locale, now }: { expiry: LinkExpiry; locale: string; now: number }) {
  const { t } = useTranslation();
  if (expiry.kind === "expired") {
    return (
      <StatusPill status="error" size="sm">
        {t("links.expired")}
      </StatusPill>
    );
  }
  if (expiry.kind === "never") return <span className="text-muted-foreground">{t("links.noExpiry")}</span>;
  const text = formatRelativeTime(expiry.date, locale, now);
  return text !== null ? <span>{text}</span> : <span className="text-muted-foreground">{t("links.createdUnknown")}</span>;
}

export function LinkDetailPanel({ kind, token }: { kind: LinkKind; token: string }) {
  const { t } = useTranslation();
  const generation = useRef(createGeneration()).current;
  const [detail, setDetail] = useState<LinkDetail | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const gen = generation.next();
    setDetail(null);
    setError(null);
    getLink(kind, token).then(
      (reply) => {
        if (generation.isCurrent(gen)) setDetail(reply);
      },
      (err) => {
        if (generation.isCurrent(gen)) setError(describeError(err));
      },
    );
    return () => generation.invalidate();
  }, [kind, token, generation]);

  if (error !== null) return <Alert text={error} />;
  if (detail === null) return <p className="text-sm text-muted-foreground">{t("links.detailsLoading")}</p>;
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-1 text-sm" data-testid="link-detail">
      <dt className="text-muted-foreground">{t("links.library")}</dt>
      <dd>{detail.repoName !== "" ? detail.repoName : "—"}</dd>
      <dt className="text-muted-foreground">{t("links.path")}</dt>
      <dd className="break-all font-mono">{detail.path}</dd>
      {detail.isDir !== null && (
        <>
          <dt className="text-muted-foreground">{t("links.colKind")}</dt>
          <dd>{t(detail.isDir ? "links.isFolder" : "links.isFile")}</dd>
        </>
      )}
      <dt className="text-muted-foreground">{t("links.linkUrl")}</dt>
      <dd className="select-all break-all font-mono">{detail.link}</dd>
    </dl>
  );
}
