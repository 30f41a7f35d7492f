import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactElement } from "react";
import { Trash2 } from "lucide-react";
import { beforeEach, describe, expect, it } from "vitest";
import { OffboardingWizard, OnboardingWizard } from "../bulk/wizards";
import { AddMembersPanel } from "../groups/AddMembersPanel";
import { DeleteGroupPanel } from "../groups/DeleteGroupPanel";
import { GroupForm } from "../groups/GroupForm";
import { TransferOwnerPanel } from "../groups/TransferOwnerPanel";
import { i18n } from "../i18n/instance";
import { makeLibrary, makeTrash } from "../libraries/fixtures";
import {
  DeleteLibraryPanel,
  EmptyTrashPanel,
  PurgeLibraryPanel,
  RenameLibraryPanel,
  TransferLibraryPanel,
} from "../libraries/LibraryPanels";
import { NasSettingsForm } from "../nas/NasSettingsForm";
import { ProfileForm } from "../profiles/ProfileForm";
import { ConfirmPanel } from "../ui/confirm-panel";
import { PanelScope } from "../ui/panel-scope";
import { DeleteUserPanel, GrantAdminPanel, ResetPasswordPanel } from "../users/AccountPanels";
import { makeUser } from "../users/fixtures";
import { AddUserToGroupPanel } from "../users/UserDetail";
import { UserForm } from "../users/UserForm";
import { installFakeBridge } from "./bridge";

type Close = () => void;
const user = makeUser("ann@x.org", { name: "Ann" });
const library = makeLibrary("r1", { name: "Reports" });
const group = { id: 7, name: "Staff", owner: "ann@x.org", ownerName: "Ann", createdAt: null };
const noop = () => undefined;

// Each panel as its view opens it; `close` is what the view's Cancel does.
// The third entry is the title level when the panel opens inside a card of its own section.
const panels: [string, (close: Close) => ReactElement, number?][] = [
  ["confirmation", (close) => <ConfirmPanel icon={<Trash2 />} title="Sign out?" confirmLabel="Sign out" cancelLabel="Cancel" onConfirm={noop} onCancel={close} />],
  ["grant admin", (close) => <GrantAdminPanel name="Ann" busy={false} onConfirm={noop} onCancel={close} />],
  ["delete user", (close) => <DeleteUserPanel user={user} onDone={close} onCancel={close} onDeactivateInstead={noop} />],
  ["reset password", (close) => <ResetPasswordPanel user={user} onClose={close} />],
  ["user form", (close) => <UserForm onDone={close} onCancel={close} />],
  // Opens inside the user's Groups card, under its h3.
  ["add user to group", (close) => <AddUserToGroupPanel email="ann@x.org" existingGroupIds={[]} onDone={close} onCancel={close} />, 4],
  ["offboarding wizard", (close) => <OffboardingWizard user={user} onClose={close} />],
  ["onboarding wizard", (close) => <OnboardingWizard onClose={close} />],
  ["profile form", (close) => <ProfileForm onSubmit={async () => undefined} onCancel={close} />],
  ["rename library", (close) => <RenameLibraryPanel library={library} onDone={close} onCancel={close} />],
  ["transfer library", (close) => <TransferLibraryPanel library={library} onDone={close} onCancel={close} />],
  ["delete library", (close) => <DeleteLibraryPanel library={library} onDone={close} onCancel={close} />],
  ["purge library", (close) => <PurgeLibraryPanel row={makeTrash("t1", { name: "Old" })} onDone={close} onCancel={close} />],
  ["empty trash", (close) => <EmptyTrashPanel visibleCount={2} moreExist={false} onDone={close} onCancel={close} />],
  ["create group", (close) => <GroupForm mode="create" onDone={close} onCancel={close} />],
  ["rename group", (close) => <GroupForm mode="rename" group={group} onDone={close} onCancel={close} />],
  ["transfer group", (close) => <TransferOwnerPanel groupId={7} onDone={close} onCancel={close} />],
  ["delete group", (close) => <DeleteGroupPanel group={group} onDone={close} onCancel={close} />],
  ["add members", (close) => <AddMembersPanel groupId={7} onDone={close} onCancel={close} />],
  ["NAS settings", (close) => <NasSettingsForm hasPassword={false} onSaved={close} onCancel={close} />],
  [
    "inline confirmation",
    (close) => (
      <PanelScope onCancel={close}>
        <div role="group" aria-label="Remove?">
          <button type="button">Remove</button>
          <button type="button" data-autofocus onClick={close}>
            Cancel
          </button>
        </div>
      </PanelScope>
    ),
  ],
];

function Harness({ panel }: { panel: (close: Close) => ReactElement }) {
  const [open, setOpen] = useState(false);
  return (
    <main>
      <h1>Page</h1>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <button type="button">Elsewhere</button>
      {open && <section data-testid="panel">{panel(() => setOpen(false))}</section>}
    </main>
  );
}

beforeEach(async () => {
  installFakeBridge();
  await i18n.changeLanguage("en");
});

describe("every panel by keyboard", () => {
  it.each(panels)("%s: focus moves in, Escape closes, focus returns to the opener", async (_name, panel, level = 2) => {
    const u = userEvent.setup();
    render(<Harness panel={panel} />);
    screen.getByRole("button", { name: "Open" }).focus();
    await u.keyboard("{Enter}");

    const box = screen.getByTestId("panel");
    expect(box).toContainElement(document.activeElement as HTMLElement);
    expect(document.activeElement).not.toBe(document.body);
    // The page has the h1; a panel's own title is the next level down.
    const first = within(box).queryAllByRole("heading")[0];
    if (first) expect(first.tagName).toBe(`H${level}`);

    await u.keyboard("{Escape}");
    expect(screen.queryByTestId("panel")).toBeNull();
    expect(screen.getByRole("button", { name: "Open" })).toHaveFocus();
  });
});
