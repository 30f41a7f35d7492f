import { act, render, screen, waitFor, within } from "@testing-library/react";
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
import { entry, listing } from "../nas/fixtures";
import { NasBrowser } from "../nas/NasBrowser";
import { NasSettingsForm } from "../nas/NasSettingsForm";
import { ProfileForm } from "../profiles/ProfileForm";
import { ConfirmPanel } from "../ui/confirm-panel";
import { PanelScope } from "../ui/panel-scope";
import { DeleteUserPanel, GrantAdminPanel, ResetPasswordPanel } from "../users/AccountPanels";
import type { User } from "../users/api";
import { makeUser, userPage } from "../users/fixtures";
import { usersStore } from "../users/usersStore";
import { AddUserToGroupPanel, UserGroupsCard } from "../users/UserDetail";
import { UserForm } from "../users/UserForm";
import { UsersView } from "../users/UsersView";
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
      {/* Before the opener, so that focus on the page's first control is not taken for focus on the opener. */}
      <button type="button">Elsewhere</button>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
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

// Panels as their views open them, where the view has other controls before
// the opener and may draw the opener anew while the panel is open.
interface ViewCase {
  /** Renders the view, answers what it loads and returns the opener. */
  show(): Promise<HTMLElement>;
  /** The open panel (or the element that holds the focus in it); null once closed. */
  panel(): HTMLElement | null;
  /** The opener after closing, found again: the view may have drawn a new one. */
  opener(): HTMLElement;
  /** The keys, typed on the opener, that open the panel; Enter unless given. */
  keys?: string;
  /** What the view does while the panel is open. */
  meanwhile?(): Promise<void>;
  /** The panel has no Cancel button, only Escape (the rename field). */
  escapeOnly?: boolean;
}

const userRow = (email: string) => screen.getAllByRole("row").find((r) => r.dataset.email === email)!;
const people = ["a@x.org", "b@x.org", "c@x.org"].map((email) => makeUser(email));

async function usersView(list: () => User[]): Promise<void> {
  usersStore.getState().reset();
  installFakeBridge({ list_users: (c) => c.ok(userPage(list(), 1)) });
  render(<UsersView />);
  await screen.findAllByText("b@x.org");
}

function deleteUserCase(redraw: boolean): ViewCase {
  let shown = people;
  const button = () => within(userRow("b@x.org")).getByRole("button", { name: "Delete" });
  return {
    show: async () => {
      shown = people;
      await usersView(() => shown);
      return button();
    },
    panel: () => screen.queryByRole("group", { name: "Delete user" }),
    opener: button,
    meanwhile: redraw
      ? async () => {
          // A reload draws the table anew, and an account listed first moves every row down.
          const before = button();
          shown = [makeUser("0@x.org"), ...people];
          await act(() => usersStore.getState().refresh());
          await screen.findAllByText("0@x.org");
          expect(before.isConnected).toBe(false);
        }
      : undefined,
  };
}

const userGroups = [{ id: 7, name: "Ops", owner: "o@x.org", ownerName: "", createdAt: null, role: "Member" as const }];
const nasRoot = listing("", [entry("photo", true), entry("a.txt"), entry("b.txt")]);

async function nasBrowser(): Promise<void> {
  installFakeBridge({ list_nas_dir: (c) => c.ok(nasRoot) });
  render(<NasBrowser rootLabel={null} />);
  const row = (await screen.findByText("b.txt")).closest("tr")!;
  row.focus();
  await userEvent.keyboard(" ");
  expect(row).toHaveAttribute("aria-selected", "true");
}

const nasToolbar = (name: string) => () => screen.getByRole("button", { name });
const nasRow = () => screen.getByText("b.txt").closest("tr")!;
const nasRename = () => screen.queryByRole("textbox", { name: "Rename" });
const nasConfirm = () => screen.queryByRole("group", { name: /^Delete 1 item\?/ });

function nasCase(opener: () => HTMLElement, panel: () => HTMLElement | null, keys?: string): ViewCase {
  return {
    show: async () => {
      await nasBrowser();
      return opener();
    },
    panel,
    opener,
    keys,
    escapeOnly: panel === nasRename,
  };
}

const viewCases: [string, ViewCase][] = [
  [
    "new user (users view)",
    {
      show: async () => {
        await usersView(() => people);
        return screen.getByRole("button", { name: "New user" });
      },
      panel: () => screen.queryByRole("textbox", { name: "Email" })?.closest("form") ?? null,
      opener: () => screen.getByRole("button", { name: "New user" }),
    },
  ],
  ["delete user from a row", deleteUserCase(false)],
  ["delete user from a row, the list drawn anew with an account above", deleteUserCase(true)],
  [
    "add to group (user's detail)",
    {
      show: async () => {
        installFakeBridge({ list_user_groups: (c) => c.ok(userGroups) });
        render(<UserGroupsCard email="ann@x.org" grants={new Map()} unknownGroupIds={new Set()} />);
        await screen.findByText("Ops");
        return screen.getByRole("button", { name: "Add to group" });
      },
      panel: () => screen.queryByRole("group", { name: "Add to group" }),
      // The panel takes the button's place, so the button after closing is a new one.
      opener: () => screen.getByRole("button", { name: "Add to group" }),
    },
  ],
  ["NAS rename from the toolbar", nasCase(nasToolbar("Rename"), nasRename)],
  ["NAS delete from the toolbar", nasCase(nasToolbar("Delete"), nasConfirm)],
  ["NAS rename by F2 on a row", nasCase(nasRow, nasRename, "{F2}")],
  ["NAS delete by the Delete key on a row", nasCase(nasRow, nasConfirm, "{Delete}")],
  // The menu is gone once its item has run: the row it was opened on is the opener.
  ["NAS rename from a row's menu", nasCase(nasRow, nasRename, "{Shift>}{F10}{/Shift}{ArrowDown}{Enter}")],
  ["NAS delete from a row's menu", nasCase(nasRow, nasConfirm, "{Shift>}{F10}{/Shift}{End}{Enter}")],
];

// Closing by Escape, and by the panel's Cancel where it has one.
const viewClosings = viewCases.flatMap(([name, c]) => [
  [name, "Escape", c] as const,
  ...(c.escapeOnly ? [] : [[name, "Cancel", c] as const]),
]);

describe("every panel as its view opens it", () => {
  it.each(viewClosings)("%s, closed by %s: focus returns to the opener", async (_name, closing, c) => {
    const u = userEvent.setup();
    const opener = await c.show();
    opener.focus();
    await u.keyboard(c.keys ?? "{Enter}");
    const panel = c.panel();
    expect(panel).not.toBeNull();
    expect(panel).toContainElement(document.activeElement as HTMLElement);

    await c.meanwhile?.();
    if (closing === "Escape") await u.keyboard("{Escape}");
    else {
      within(c.panel()!).getByRole("button", { name: "Cancel" }).focus();
      await u.keyboard("{Enter}");
    }
    await waitFor(() => expect(c.panel()).toBeNull());
    expect(c.opener()).toHaveFocus();
  });
});
