import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Select } from "./form";
import { installFocusKeeper, usePanel } from "./use-panel";

function Stages({ busy = false, onCancel }: { busy?: boolean; onCancel: () => void }) {
  const [stage, setStage] = useState(1);
  const panel = usePanel({ onCancel, busy });
  return (
    <div {...panel} role="group" aria-label="Wizard">
      <h2>Stage {stage}</h2>
      {stage === 1 ? (
        <button type="button" onClick={() => setStage(2)}>
          Next
        </button>
      ) : (
        <p>No fields here.</p>
      )}
    </div>
  );
}

describe("usePanel", () => {
  it("without a field focuses the heading, and keeps focus inside when Next disappears", async () => {
    const u = userEvent.setup();
    render(<Stages onCancel={vi.fn()} />);
    expect(screen.getByRole("heading", { name: "Stage 1" })).toHaveFocus();
    screen.getByRole("button", { name: "Next" }).focus();
    await u.keyboard("{Enter}");
    await vi.waitFor(() => expect(screen.getByRole("heading", { name: "Stage 2" })).toHaveFocus());
  });

  it("ignores Escape while busy and keeps it from enclosing handlers", async () => {
    const u = userEvent.setup();
    const onCancel = vi.fn();
    const outer = vi.fn();
    const { rerender } = render(
      <div onKeyDown={(e) => outer(e.key)}>
        <Stages busy onCancel={onCancel} />
      </div>,
    );
    await u.keyboard("{Escape}");
    expect(onCancel).not.toHaveBeenCalled();
    expect(outer).not.toHaveBeenCalled();
    rerender(
      <div onKeyDown={(e) => outer(e.key)}>
        <Stages onCancel={onCancel} />
      </div>,
    );
    await u.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("returns focus to the opener's replacement when the opener was re-rendered", async () => {
    const u = userEvent.setup();
    function View() {
      const [open, setOpen] = useState(false);
      return (
        <section>
          {/* The key changes with the state, so the opener is a new element after closing. */}
          <button key={open ? "a" : "b"} type="button" onClick={() => setOpen(true)}>
            Edit
          </button>
          {open && <Panel close={() => setOpen(false)} />}
        </section>
      );
    }
    function Panel({ close }: { close: () => void }) {
      const panel = usePanel({ onCancel: close });
      return (
        <div {...panel}>
          <input aria-label="Name" />
        </div>
      );
    }
    render(<View />);
    screen.getByRole("button", { name: "Edit" }).focus();
    await u.keyboard("{Enter}");
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveFocus();
    await u.keyboard("{Escape}");
    expect(screen.getByRole("button", { name: "Edit" })).toHaveFocus();
  });

  it("falls back to the page heading when nothing of the opener's place is left", async () => {
    const u = userEvent.setup();
    function View() {
      const [open, setOpen] = useState(false);
      const [gone, setGone] = useState(false);
      return (
        <main>
          <h1>Users</h1>
          {!gone && (
            <div>
              <button type="button" onClick={() => setOpen(true)}>
                Delete
              </button>
            </div>
          )}
          {open && (
            <Closer
              close={() => {
                setGone(true);
                setOpen(false);
              }}
            />
          )}
        </main>
      );
    }
    function Closer({ close }: { close: () => void }) {
      const panel = usePanel({ onCancel: close });
      return (
        <div {...panel}>
          <h2>Delete?</h2>
        </div>
      );
    }
    render(<View />);
    screen.getByRole("button", { name: "Delete" }).focus();
    await u.keyboard("{Enter}");
    await u.keyboard("{Escape}");
    expect(screen.getByRole("heading", { name: "Users" })).toHaveFocus();
  });
});

describe("installFocusKeeper", () => {
  let uninstall: (() => void) | undefined;
  afterEach(() => uninstall?.());

  it("puts focus on the nearest control when a tab switch removes the focused one", async () => {
    uninstall = installFocusKeeper();
    function Tabs() {
      const [tab, setTab] = useState("a");
      return (
        <nav>
          {tab === "a" ? (
            <button key="b" type="button" onClick={() => setTab("b")}>
              Show B
            </button>
          ) : (
            <button key="a" type="button">
              Show A
            </button>
          )}
        </nav>
      );
    }
    render(<Tabs />);
    const u = userEvent.setup();
    screen.getByRole("button", { name: "Show B" }).focus();
    await u.keyboard("{Enter}");
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Show A" })).toHaveFocus());
  });
});

describe("select", () => {
  it("draws its focus ring as an outline, which a native select paints", () => {
    render(<Select aria-label="Sort" />);
    const classes = screen.getByRole("combobox", { name: "Sort" }).className.split(" ");
    expect(classes).toContain("focus-visible:outline-2");
    expect(classes).toContain("focus-visible:outline-ring");
    expect(classes).not.toContain("focus-visible:outline-none");
  });
});

