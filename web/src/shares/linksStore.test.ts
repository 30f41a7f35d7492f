import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import type { ShareLink } from "./api";
import { commandError, link } from "./fixtures";
import { linksStore } from "./linksStore";

let bridge: FakeBridge;
beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge();
  linksStore.getState().reset();
});
afterEach(() => {
  delete window.__PALVORIA_IPC__;
});

const store = () => linksStore.getState();
const page = (links: ShareLink[], count: number, n: number) => ({ links, count, page: n, perPage: 25 });

describe("LinksStore", () => {
  it("loads a page with the current kind and ordering", async () => {
    linksStore.setState({ orderBy: "view_cnt", direction: "asc" });
    const done = store().loadPage(2);
    expect(store().loading).toBe(true);
    const call = await nthCall(bridge, "list_links");
    expect(call.args).toEqual({ kind: "share", page: 2, perPage: 25, orderBy: "view_cnt", direction: "asc" });
    call.ok(page([link("a")], 26, 2));
    await done;
    expect(store()).toMatchObject({ count: 26, page: 2, loading: false, error: null });
  });

  it("a failure empties the list and keeps the page and the open detail", async () => {
    linksStore.setState({ page: 3, openToken: "t", links: [link("x")], count: 60 });
    const done = store().loadPage(3);
    (await nthCall(bridge, "list_links")).fail(commandError("shareManagementNotPermitted"));
    await done;
    expect(store()).toMatchObject({ links: [], count: 0, page: 3, openToken: "t", loading: false });
    expect(store().error).toMatch(/^Managing shares needs/);
  });

  it("a reply overtaken by a newer request, or by a reset, is dropped", async () => {
    const first = store().loadPage(1);
    const second = store().setKind("upload");
    const [a, b] = [await nthCall(bridge, "list_links", 1), await nthCall(bridge, "list_links", 2)];
    expect(b.args.kind).toBe("upload");
    b.ok(page([link("up")], 1, 1));
    a.ok(page([link("old")], 1, 1));
    await Promise.all([first, second]);
    expect(store().links.map((l) => l.token)).toEqual(["up"]);
    const third = store().loadPage(1);
    store().reset();
    (await nthCall(bridge, "list_links", 3)).ok(page([link("late")], 1, 1));
    await third;
    expect(store()).toMatchObject({ kind: "share", links: [], loading: false });
  });

  it("switching the kind keeps the ordering, starts at page 1 and closes the detail", async () => {
    linksStore.setState({ orderBy: "view_cnt", direction: "desc", page: 4, openToken: "t" });
    const done = store().setKind("upload");
    expect(store().openToken).toBeNull();
    const call = await nthCall(bridge, "list_links");
    expect(call.args).toEqual({ kind: "upload", page: 1, perPage: 25, orderBy: "view_cnt", direction: "desc" });
    call.ok(page([], 0, 1));
    await done;
  });

  it("the default ordering sends null for both keys", async () => {
    linksStore.setState({ orderBy: "ctime", direction: "asc", openToken: "t" });
    const done = store().setOrder(null, null);
    const call = await nthCall(bridge, "list_links");
    expect(call.args).toMatchObject({ orderBy: null, direction: null });
    expect(store().openToken).toBeNull();
    call.ok(page([], 0, 1));
    await done;
  });

  it("refresh steps back a page when the page shown came back empty", async () => {
    linksStore.setState({ page: 3, links: [link("only")], count: 51 });
    const done = store().refresh();
    const again = await nthCall(bridge, "list_links");
    expect(again.args.page).toBe(3);
    again.ok(page([], 50, 3));
    const back = await nthCall(bridge, "list_links", 2);
    expect(back.args.page).toBe(2);
    back.ok(page([link("b")], 50, 2));
    await done;
    expect(store()).toMatchObject({ page: 2, count: 50 });
  });

  it("refresh on page 1 does not step back", async () => {
    const done = store().refresh();
    (await nthCall(bridge, "list_links")).ok(page([], 0, 1));
    await done;
    expect(bridge.of("list_links")).toHaveLength(1);
  });
});
