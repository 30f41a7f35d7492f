import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { nthCall } from "../users/fixtures";
import type { ShareLink } from "./api";
import { commandError, link } from "./fixtures";
import { ExpiryCell, linkExpiry, LinksView } from "./LinksView";
import { linksStore } from "./linksStore";

let bridge: FakeBridge;
beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge();
  linksStore.getState().reset();
  toastStore.getState().reset();
});
afterEach(() => {
  delete window.__PALVORIA_IPC__;
});

const page = (links: ShareLink[], count: number, n = 1) => ({ links, count, page: n, perPage: 25 });

describe("link expiry", () => {
  const now = Date.parse("2025-06-01T12:00:00Z");
  it.each<[string, Partial<ShareLink>, string]>([
    ["expired flag wins over a future date", { isExpired: true, expireDate: "2030-01-01T00:00:00+00:00" }, "Expired"],
    ["no date never expires", { expireDate: null }, "Never expires"],
    ["a date reads relatively", { expireDate: "2025-06-03T12:00:00+00:00" }, "in 2 days"],
    ["an unreadable date is not known", { expireDate: "soon" }, "— not known"],
  ])("%s", (_, over, text) => {
    render(<ExpiryCell expiry={linkExpiry(link("t", over))} locale="en" now={now} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });
});

describe("LinksView", () => {
  it("an empty list is one page with both pager buttons disabled", async () => {
    render(<LinksView />);
    (await nthCall(bridge, "list_links")).ok(page([], 0));
    expect(await screen.findByText("No share links to show.")).toBeInTheDocument();
    expect(screen.getByText("Page 1 of 1")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Previous" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
  });

  it("26 links make two pages; rows show creator, created and downloads", async () => {
    render(<LinksView />);
    (await nthCall(bridge, "list_links")).ok(page([link("a", { creatorName: "Cleo Creator", viewCnt: 7, ctime: "not a date" })], 26));
    expect(await screen.findByText("Page 1 of 2")).toBeInTheDocument();
    expect(screen.getByText("26 links in total")).toBeInTheDocument();
    const row = document.querySelector('[data-link-token="a"]') as HTMLElement;
    expect(row).toHaveTextContent("Cleo Creator");
    expect(within(row).getByText("— not known")).toBeInTheDocument();
    expect(within(row).getByText("7")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect((await nthCall(bridge, "list_links", 2)).args).toMatchObject({ page: 2 });
  });

  it("the ordering selects send the key with a descending start, and Default sends nulls", async () => {
    render(<LinksView />);
    (await nthCall(bridge, "list_links")).ok(page([], 0));
    await userEvent.selectOptions(await screen.findByRole("combobox", { name: "Order" }), "view_cnt");
    expect((await nthCall(bridge, "list_links", 2)).args).toMatchObject({ orderBy: "view_cnt", direction: "desc", page: 1 });
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Direction" }), "asc");
    expect((await nthCall(bridge, "list_links", 3)).args).toMatchObject({ orderBy: "view_cnt", direction: "asc" });
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Order" }), "");
    expect((await nthCall(bridge, "list_links", 4)).args).toMatchObject({ orderBy: null, direction: null });
    expect(screen.queryByRole("combobox", { name: "Direction" })).not.toBeInTheDocument();
  });

  it("shows a link's detail with its address as plain text", async () => {
    render(<LinksView />);
    (await nthCall(bridge, "list_links")).ok(page([link("a")], 1));
    await userEvent.click(await screen.findByRole("button", { name: "Show details" }));
    const call = await nthCall(bridge, "get_link");
    expect(call.args).toEqual({ kind: "share", token: "a" });
    call.ok({
      token: "a", repoId: "r", repoName: "", path: "/x.pdf", objName: "x.pdf", isDir: null,
      link: "https://files.example/f/a/<b>bold</b>", creatorEmail: "", creatorName: "", ctime: null, viewCnt: 0,
      expireDate: null, isExpired: false,
    });
    const detail = await screen.findByTestId("link-detail");
    expect(within(detail).getByText("https://files.example/f/a/<b>bold</b>")).toBeInTheDocument();
    expect(detail.querySelector("a, b")).toBeNull();
    expect(within(detail).getByText("—")).toBeInTheDocument();
    expect(within(detail).queryByText("Kind")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Hide details" })).toBeInTheDocument();
  });

  it("revoking the only link of page 3 shows page 2, then the toast", async () => {
    linksStore.setState({ page: 3 });
    render(<LinksView />);
    const first = await nthCall(bridge, "list_links");
    expect(first.args).toMatchObject({ page: 3 });
    first.ok(page([link("last", { creatorEmail: "c@x.org" })], 51, 3));
    await userEvent.click(await screen.findByRole("button", { name: "Revoke link" }));
    const panel = screen.getByRole("group", { name: "Revoke link" });
    expect(panel).toHaveTextContent("last.pdf");
    expect(panel).toHaveTextContent("Created by: c@x.org");
    await userEvent.click(within(panel).getByRole("button", { name: "Revoke it" }));
    const revoke = await nthCall(bridge, "revoke_link");
    expect(revoke.args).toEqual({ kind: "share", token: "last" });
    revoke.ok(null);
    (await nthCall(bridge, "list_links", 2)).ok(page([], 50, 3));
    expect(toastStore.getState().toasts).toHaveLength(0);
    const back = await nthCall(bridge, "list_links", 3);
    expect(back.args).toMatchObject({ page: 2 });
    back.ok(page([link("b")], 50, 2));
    await waitFor(() => expect(toastStore.getState().toasts.map((t) => t.message)).toEqual(["Link revoked."]));
    expect(screen.getByText("Page 2 of 2")).toBeInTheDocument();
  });

  it("the revoke panel is a level-2 section that takes focus and closes on Escape", async () => {
    render(<LinksView />);
    (await nthCall(bridge, "list_links")).ok(page([link("a"), link("b")], 2));
    const openers = await screen.findAllByRole("button", { name: "Revoke link" });
    await userEvent.click(openers[1]);
    const panel = screen.getByRole("group", { name: "Revoke link" });
    expect(within(panel).getByRole("heading", { level: 2, name: "Revoke link" })).toHaveFocus();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("group", { name: "Revoke link" })).toBeNull();
    expect(screen.getAllByRole("button", { name: "Revoke link" })[1]).toHaveFocus();
  });

  it("a failed revoke keeps the panel open with the error", async () => {
    render(<LinksView />);
    (await nthCall(bridge, "list_links")).ok(page([link("a")], 1));
    await userEvent.click(await screen.findByRole("button", { name: "Revoke link" }));
    await userEvent.click(screen.getByRole("button", { name: "Revoke it" }));
    (await nthCall(bridge, "revoke_link")).fail(commandError("shareLinkNotFound"));
    expect(await screen.findByText(/^This share link no longer exists/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Revoke it" })).toBeEnabled();
  });
});
