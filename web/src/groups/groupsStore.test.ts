import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { groupsStore } from "./groupsStore";
import type { Group } from "./types";

const group = (id: number, name = `g${id}`): Group => ({
  id,
  name,
  owner: `owner${id}@example.com`,
  ownerName: "",
  createdAt: null,
});

const pageReply = (groups: Group[], currentPage: number, hasNextPage = false) => ({
  groups,
  hasNextPage,
  currentPage,
  perPage: 25,
});

describe("GroupsStore", () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    groupsStore.getState().reset();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("searches for the trimmed text, and blank text goes back to page 1 of the list", async () => {
    const searching = groupsStore.getState().setQuery("  x ");
    expect(bridge.of("search_groups").map((c) => c.args)).toEqual([{ query: "x" }]);
    expect(groupsStore.getState()).toMatchObject({ query: "x", loading: true });
    bridge.of("search_groups")[0].ok([group(1), group(2)]);
    await searching;
    expect(groupsStore.getState()).toMatchObject({ groups: [group(1), group(2)], page: 1, hasNextPage: false, loading: false });

    const back = groupsStore.getState().setQuery("   ");
    expect(bridge.of("list_groups").map((c) => c.args)).toEqual([{ page: 1, perPage: 25 }]);
    expect(bridge.of("search_groups")).toHaveLength(1);
    expect(groupsStore.getState().query).toBe("");
    bridge.of("list_groups")[0].ok(pageReply([group(3)], 1, true));
    await back;
    expect(groupsStore.getState()).toMatchObject({ groups: [group(3)], page: 1, hasNextPage: true, query: "" });
  });

  it("takes the page number from the reply, not from the request", async () => {
    const loading = groupsStore.getState().loadPage(3);
    expect(bridge.of("list_groups")[0].args).toEqual({ page: 3, perPage: 25 });
    bridge.of("list_groups")[0].ok(pageReply([group(1)], 4));
    await loading;
    expect(groupsStore.getState().page).toBe(4);
  });

  it("applies only the reply of the latest request", async () => {
    const first = groupsStore.getState().loadPage(1);
    const second = groupsStore.getState().setQuery("fin");
    bridge.of("search_groups")[0].ok([group(9, "Finance")]);
    await second;
    bridge.of("list_groups")[0].ok(pageReply([group(1)], 1, true));
    await first;
    expect(groupsStore.getState()).toMatchObject({ groups: [group(9, "Finance")], query: "fin", loading: false });

    const failing = groupsStore.getState().loadPage(2);
    groupsStore.getState().reset();
    bridge.of("list_groups")[1].fail({ code: "network", message: "x", detail: "timeout" });
    await failing;
    expect(groupsStore.getState()).toMatchObject({ groups: [], error: null, loading: false, page: 1 });
  });

  it("a failure empties the list and keeps the translated error", async () => {
    groupsStore.setState({ groups: [group(1)], hasNextPage: true });
    const loading = groupsStore.getState().loadPage(1);
    bridge.of("list_groups")[0].fail({ code: "adminRightsRevoked", message: "nincs jog" });
    await loading;
    const s = groupsStore.getState();
    expect(s.groups).toEqual([]);
    expect(s.hasNextPage).toBe(false);
    expect(s.loading).toBe(false);
    expect(s.error).toEqual(expect.any(String));
    expect(s.error).not.toBe("");
  });

  it("refresh steps back one page when the page it reloads came back empty", async () => {
    groupsStore.setState({ page: 3, groups: [group(51)] });
    const refreshing = groupsStore.getState().refresh();
    expect(bridge.of("list_groups")[0].args).toEqual({ page: 3, perPage: 25 });
    bridge.of("list_groups")[0].ok(pageReply([], 3));
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.of("list_groups")[1].args).toEqual({ page: 2, perPage: 25 });
    bridge.of("list_groups")[1].ok(pageReply([group(26)], 2, true));
    await refreshing;
    expect(groupsStore.getState()).toMatchObject({ page: 2, groups: [group(26)], hasNextPage: true });
  });

  it.each([
    ["page 1 empty", 1, pageReply([], 1), "ok"],
    ["a failed reload", 3, null, "fail"],
    ["a non-empty page", 3, pageReply([group(51)], 3), "ok"],
  ] as const)("refresh does not step back after %s", async (_label, page, reply, how) => {
    groupsStore.setState({ page });
    const refreshing = groupsStore.getState().refresh();
    const call = bridge.of("list_groups")[0];
    if (how === "ok") call.ok(reply);
    else call.fail({ code: "network", message: "x", detail: "down" });
    await refreshing;
    expect(bridge.of("list_groups")).toHaveLength(1);
  });

  it("refresh during a search searches again", async () => {
    groupsStore.setState({ query: "fin", page: 1 });
    const refreshing = groupsStore.getState().refresh();
    expect(bridge.of("search_groups").map((c) => c.args)).toEqual([{ query: "fin" }]);
    expect(bridge.of("list_groups")).toHaveLength(0);
    bridge.of("search_groups")[0].ok([]);
    await refreshing;
    expect(groupsStore.getState()).toMatchObject({ groups: [], query: "fin" });
  });
});
