import { ArrowLeft, Pencil, Trash2, UserCog, UserPlus } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { Button } from "../ui/button";
import { Card, CardContent, CardHeader } from "../ui/card";
import { IconButton } from "../ui/icon-button";
import { showToast } from "../ui/toast-store";
import { displayAddress, groupIdentity, ownerIdentity } from "../users/display";
import { AddMembersPanel } from "./AddMembersPanel";
import { addGroupMembers, listGroupMembers, removeGroupMember, setGroupMemberAdmin } from "./api";
import { DeleteGroupPanel } from "./DeleteGroupPanel";
import { GroupForm } from "./GroupForm";
import { countGroupMembers, type MemberCount } from "./groupCounts";
import { GroupLibrariesCard } from "./GroupLibrariesCard";
import { groupsStore, type GroupRef } from "./groupsStore";
import { MemberTable } from "./MemberTable";
import { OwnerBadge } from "./badges";
import { TransferOwnerPanel } from "./TransferOwnerPanel";
import type { Group, GroupMember } from "./types";

export const MEMBER_PAGE_SIZE = 50;

export interface GroupDetailProps {
  group: GroupRef;
  onBack: () => void;
}

type Panel = "rename" | "transfer" | "delete" | null;

export function GroupDetail({ group, onBack }: GroupDetailProps) {
  const { t } = useTranslation();
  const generation = useRef(createGeneration()).current;
  const mounted = useRef(true);
  const [members, setMembers] = useState<GroupMember[]>([]);
  const [memberTotal, setMemberTotal] = useState<number | null>(null);
  const [hasNext, setHasNext] = useState(false);
  const [page, setPage] = useState(1);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [pendingEmail, setPendingEmail] = useState<string | null>(null);
  const [panel, setPanel] = useState<Panel>(null);
  const [displayName, setDisplayName] = useState(group.name);
  const [shownGroup, setShownGroup] = useState<Group>(group);
  const [libraryCount, setLibraryCount] = useState<number | null>(null);
  const [listed, setListed] = useState(false);
  // Without a total from the server, the header's figure is counted over a few member pages.
  const [counted, setCounted] = useState<MemberCount | null>(null);
  const countGeneration = useRef(createGeneration()).current;

  const loadMembers = useCallback(
    async (pageNo: number, append: boolean) => {
      if (!mounted.current) return;
      const gen = generation.next();
      setLoading(true);
      setError(null);
      try {
        const reply = await listGroupMembers(group.id, pageNo, MEMBER_PAGE_SIZE);
        if (!generation.isCurrent(gen)) return;
        setMembers((prev) => (append ? [...prev, ...reply.members] : reply.members));
        setMemberTotal(reply.totalCount);
        setListed(true);
        if (!append && reply.totalCount === null && reply.hasNext) {
          const counting = countGeneration.next();
          countGroupMembers(group.id).then(
            (count) => countGeneration.isCurrent(counting) && setCounted(count),
            () => countGeneration.isCurrent(counting) && setCounted(null),
          );
        }
        setHasNext(reply.hasNext);
        setPage(pageNo);
        setDisplayName(reply.groupName);
        setLoading(false);
      } catch (err) {
        if (!generation.isCurrent(gen)) return;
        if (!append) setMembers([]);
        setLoading(false);
        setError(describeError(err));
      }
    },
    [group.id, generation, countGeneration],
  );

  useEffect(() => {
    mounted.current = true;
    void loadMembers(1, false);
    return () => {
      mounted.current = false;
      generation.invalidate();
      countGeneration.invalidate();
    };
  }, [loadMembers, generation, countGeneration]);

  const memberLabel = (m: GroupMember) => m.name || displayAddress(m.contactEmail, m.email);

  async function toggleAdmin(m: GroupMember) {
    setPendingEmail(m.email);
    setError(null);
    try {
      await setGroupMemberAdmin(group.id, m.email, !m.isAdmin, m.role === "Owner");
      void loadMembers(1, false);
      showToast(t(m.isAdmin ? "feedback.adminRevoked" : "feedback.adminGranted", { name: memberLabel(m) }));
    } catch (err) {
      if (mounted.current) setError(describeError(err));
    } finally {
      if (mounted.current) setPendingEmail(null);
    }
  }

  async function remove(m: GroupMember) {
    setPendingEmail(m.email);
    setError(null);
    const groupName = displayName;
    const name = memberLabel(m);
    try {
      await removeGroupMember(group.id, m.email, m.role === "Owner");
      void loadMembers(1, false);
      showToast(t("feedback.memberRemoved", { name, group: groupName }), {
        undoneMessage: t("feedback.memberRestored", { name, group: groupName }),
        run: async () => {
          const reply = await addGroupMembers(group.id, [m.email]);
          if (reply.failed.length > 0) throw reply.failed[0].errorMsg;
          if (m.isAdmin) await setGroupMemberAdmin(group.id, m.email, true, false);
          void loadMembers(1, false);
        },
      });
    } catch (err) {
      if (mounted.current) setError(describeError(err));
    } finally {
      if (mounted.current) setPendingEmail(null);
    }
  }

  const refreshList = () => void groupsStore.getState().refresh();
  const memberFigure: MemberCount | null =
    memberTotal !== null
      ? { count: memberTotal, atLeast: false }
      : listed && !hasNext
        ? { count: members.length, atLeast: false }
        : counted;
  const headerGroup: Group = { ...shownGroup, name: displayName };

  return (
    <div className="flex flex-col gap-4">
      <div>
        <Button type="button" variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft aria-hidden="true" className="size-4" />
          {t("groups.back")}
        </Button>
      </div>

      <Card>
        <CardContent className="flex flex-wrap items-center justify-between gap-4 p-6">
          <div className="flex min-w-0 flex-col gap-2">
            <div role="heading" aria-level={2} className="text-lg font-semibold">
              <OwnerBadge identity={groupIdentity(headerGroup)} showKindLabel={false} />
            </div>
            <OwnerBadge identity={ownerIdentity(shownGroup)} />
          </div>
          <div className="flex items-center gap-6">
            <dl className="flex gap-6 text-sm">
              <div>
                <dt className="text-xs text-muted-foreground">{t("groups.colMembers")}</dt>
                <dd data-testid="member-figure">
                  {memberFigure === null
                    ? t("groups.countUnknown")
                    : memberFigure.atLeast
                      ? t("groups.memberCountAtLeast", { min: memberFigure.count })
                      : t("groups.memberCount", { count: memberFigure.count })}
                </dd>
              </div>
              <div>
                <dt className="text-xs text-muted-foreground">{t("groups.colLibraries")}</dt>
                <dd data-testid="library-figure">
                  {libraryCount === null
                    ? t("groups.countUnknown")
                    : t("groups.libraryCount", { count: libraryCount })}
                </dd>
              </div>
            </dl>
            <div role="group" aria-label={t("groups.detailActions")} className="flex items-center gap-1">
              <IconButton label={t("groups.rename")} onClick={() => setPanel("rename")}>
                <Pencil aria-hidden="true" className="size-4" />
              </IconButton>
              <IconButton label={t("groups.transfer")} onClick={() => setPanel("transfer")}>
                <UserCog aria-hidden="true" className="size-4" />
              </IconButton>
              <div aria-hidden="true" className="mx-1 h-6 w-px bg-border" />
              <IconButton label={t("groups.delete")} destructive onClick={() => setPanel("delete")}>
                <Trash2 aria-hidden="true" className="size-4" />
              </IconButton>
            </div>
          </div>
        </CardContent>
      </Card>

      {panel === "rename" && (
        <GroupForm
          mode="rename"
          group={headerGroup}
          onCancel={() => setPanel(null)}
          onDone={() => {
            setPanel(null);
            void loadMembers(1, false);
            refreshList();
          }}
        />
      )}
      {panel === "transfer" && (
        <TransferOwnerPanel
          groupId={group.id}
          onCancel={() => setPanel(null)}
          onDone={(updated) => {
            setPanel(null);
            setShownGroup(updated);
            showToast(t("feedback.ownershipTransferred", { name: updated.ownerName }));
            void loadMembers(1, false);
            refreshList();
          }}
        />
      )}
      {panel === "delete" && (
        <DeleteGroupPanel
          group={headerGroup}
          onCancel={() => setPanel(null)}
          onDone={() => {
            setPanel(null);
            showToast(t("feedback.groupDeleted", { name: headerGroup.name }));
            refreshList();
            onBack();
          }}
        />
      )}

      <Card>
        <CardHeader className="flex-row flex-wrap items-center justify-between gap-2">
          <h3 className="font-semibold">
            {memberTotal === null
              ? t("groups.memberCount", { count: members.length })
              : t("groups.memberCountOf", { loaded: members.length, total: memberTotal })}
          </h3>
          {!adding && (
            <Button type="button" size="sm" onClick={() => setAdding(true)}>
              <UserPlus aria-hidden="true" className="size-4" />
              {t("groups.addMembers")}
            </Button>
          )}
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          {error && (
            <p role="alert" className="text-sm text-status-error">
              {error}
            </p>
          )}
          {adding && (
            <AddMembersPanel
              groupId={group.id}
              onCancel={() => setAdding(false)}
              onDone={() => {
                setAdding(false);
                void loadMembers(1, false);
              }}
            />
          )}
          <MemberTable
            members={members}
            pendingEmail={pendingEmail}
            onToggleAdmin={(m) => void toggleAdmin(m)}
            onRemove={(m) => void remove(m)}
          />
          {hasNext && (
            <div>
              <Button
                type="button"
                variant="outline"
                size="sm"
                disabled={loading}
                onClick={() => void loadMembers(page + 1, true)}
              >
                {t("groups.loadMore")}
              </Button>
            </div>
          )}
        </CardContent>
      </Card>

      <GroupLibrariesCard groupId={group.id} onCount={setLibraryCount} />
    </div>
  );
}
