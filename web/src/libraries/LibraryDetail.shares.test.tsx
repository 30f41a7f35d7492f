import { act, render, screen, within } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { sessionStore } from "../session/sessionStore";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { contents, file, makeLibrary, nthCall } from "./fixtures";
import { LibraryDetail } from "./LibraryDetail";
import type { LibrarySharesProps } from "./LibrarySharesCard";

const mounts: string[] = [];
const latest: { props: LibrarySharesProps | null } = { props: null };

// A stand-in share table that records when it is (re)created and what it is given.
vi.mock("./LibrarySharesCard", () => ({
  LibrarySharesCard(props: LibrarySharesProps) {
    latest.props = props;
    useEffect(() => {
      mounts.push(props.library.owner);
    }, []);
    return <div data-testid="shares-stand-in" />;
  },
}));

describe("LibraryDetail and its share table", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    mounts.length = 0;
    sessionStore.setState({
      phase: {
        kind: "connected",
        session: {
          profileId: "p",
          profileName: "p",
          baseUrl: "https://x",
          username: "a",
          canonicalEmail: "a@x",
          serverVersion: "11",
          edition: "pro",
          features: [],
        },
      },
    });
    bridge = installFakeBridge({ library_history_limit: (c) => c.ok(-1) });
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
    sessionStore.setState({ phase: { kind: "idle" } });
  });

  it("re-creates the share table when the owner changes, not on other changes", () => {
    const noop = () => {};
    const lib = makeLibrary("a", { owner: "old@x.org" });
    const view = render(<LibraryDetail library={lib} onBack={noop} onChanged={noop} onDeleted={noop} />);
    view.rerender(<LibraryDetail library={{ ...lib, name: "Renamed" }} onBack={noop} onChanged={noop} onDeleted={noop} />);
    expect(mounts).toEqual(["old@x.org"]);
    view.rerender(<LibraryDetail library={{ ...lib, owner: "new@x.org" }} onBack={noop} onChanged={noop} onDeleted={noop} />);
    expect(mounts).toEqual(["old@x.org", "new@x.org"]);
  });

  it("a busy share table disables only the header's actions", async () => {
    const noop = () => {};
    render(<LibraryDetail library={makeLibrary("a")} onBack={noop} onChanged={noop} onDeleted={noop} />);
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [file("x.pdf")], "a")));
    expect(latest.props?.disabled).toBe(false);
    await act(async () => latest.props!.onBusyChange(true));
    const actions = within(screen.getByRole("group", { name: "Library actions" }));
    expect(actions.getByRole("button", { name: "Rename" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Download" })).toBeEnabled();
    expect(screen.getByRole("radio", { name: "Keep every version" })).toBeEnabled();
    expect(latest.props?.disabled).toBe(false);
  });

  it("a running contents action disables the share table", async () => {
    const noop = () => {};
    render(<LibraryDetail library={makeLibrary("a")} onBack={noop} onChanged={noop} onDeleted={noop} />);
    await act(async () => (await nthCall(bridge, "list_library_contents")).ok(contents("/", [file("x.pdf")], "a")));
    await act(async () => screen.getByRole("button", { name: "Download" }).click());
    await nthCall(bridge, "plugin:dialog|save");
    expect(latest.props?.disabled).toBe(true);
  });
});
