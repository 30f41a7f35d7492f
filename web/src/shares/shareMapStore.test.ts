import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type BridgeCall, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import { commandError, groupRow, member, shareMap, userRow } from "./fixtures";
import { mapArrival, shareMapStore } from "./shareMapStore";

let bridge: FakeBridge;
beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge();
  shareMapStore.getState().reset();
});
afterEach(() => {
  delete window.__PALVORIA_IPC__;
});

const store = () => shareMapStore.getState();
const progress = () => {
  const { phaseKey, done, total } = store();
  return { phaseKey, done, total };
};

describe("ShareMapStore load", () => {
  it("follows the progress phases, then takes the map and its arrival time", async () => {
    const done = store().load();
    expect(store().loading).toBe(true);
    const call = await nthCall(bridge, "list_share_map");
    const channel = call.args.onProgress;
    expect(channel).toMatch(/^__CHANNEL__:\d+$/);
    expect(progress()).toEqual({ phaseKey: null, done: 0, total: null });
    call.push(channel, { event: "phase", data: { key: "shareMap.libraries", total: null } });
    call.push(channel, { event: "advance", data: { done: 3 } });
    expect(progress()).toEqual({ phaseKey: "shareMap.libraries", done: 3, total: null });
    call.push(channel, { event: "phase", data: { key: "shareMap.shares", total: 40 } });
    expect(progress()).toEqual({ phaseKey: "shareMap.shares", done: 0, total: 40 });
    call.push(channel, { event: "advance", data: { done: 12 } });
    expect(progress()).toEqual({ phaseKey: "shareMap.shares", done: 12, total: 40 });
    const map = shareMap([userRow("A", "a@x.org", "r")]);
    call.ok(map);
    await done;
    expect(store()).toMatchObject({ map, loading: false, error: null });
    expect(store().loadedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it("a failure keeps the previous map, filters and opened rows", async () => {
    const old = shareMap([userRow("A", "a@x.org", "r")]);
    shareMapStore.setState({ map: old, query: "a", expanded: new Set(["k"]) });
    const done = store().load();
    (await nthCall(bridge, "list_share_map")).fail(commandError("notConnectedToServer"));
    await done;
    expect(store()).toMatchObject({ map: old, query: "a", loading: false, error: "No active connection. Connect to a server first." });
    expect(store().expanded.has("k")).toBe(true);
  });

  it("after a reset, the running build's progress and reply are dropped", async () => {
    const done = store().load();
    const call = await nthCall(bridge, "list_share_map");
    store().reset();
    call.push(call.args.onProgress, { event: "phase", data: { key: "shareMap.shares", total: 9 } });
    call.ok(shareMap([userRow("A", "a@x.org", "r")]));
    await done;
    expect(store()).toMatchObject({ map: null, loading: false, phaseKey: null, total: null, loadedAt: null });
  });

  it("sort toggles flip the same column and start other columns ascending", () => {
    store().toggleSort("library");
    expect(store()).toMatchObject({ column: "library", ascending: false });
    store().toggleSort("owner");
    expect(store()).toMatchObject({ column: "owner", ascending: true });
    store().toggleExpanded("r:group:1");
    store().toggleExpanded("r:group:2");
    store().toggleExpanded("r:group:1");
    expect([...store().expanded]).toEqual(["r:group:2"]);
  });

  it("reset restores every field", () => {
    shareMapStore.setState({
      map: shareMap([]),
      view: "links",
      target: "group",
      permission: "other",
      query: "q",
      column: "permission",
      ascending: false,
      expanded: new Set(["x"]),
      mapMode: "grid",
      membersByGroup: new Map([[1, { kind: "failed", message: "m" }]]),
      resolving: { done: 1, total: 2 },
    });
    store().reset();
    const s = store();
    expect(s).toMatchObject({
      map: null, loading: false, error: null, loadedAt: null, phaseKey: null, done: 0, total: null, view: "map",
      target: "all", permission: "all", query: "", column: "library", ascending: true, mapMode: "table", resolving: null,
    });
    expect(s.expanded.size).toBe(0);
    expect(s.membersByGroup.size).toBe(0);
  });
});

describe("ShareMapStore resolve", () => {
  const groups = [1, 2, 3, 4, 5, 6, 7].map((id) => groupRow(`L${id}`, id, "r"));
  const pageOf = (call: BridgeCall, emails: string[]) =>
    call.ok({ groupId: call.args.groupId, groupName: "", members: emails.map((e) => member(e)), hasNext: false, totalCount: emails.length });

  it("looks up each distinct group once, never more than four at a time", async () => {
    shareMapStore.setState({ map: shareMap([...groups, groupRow("Again", 1, "rw"), userRow("U", "u@x.org", "r")]) });
    const done = store().resolve();
    await nthCall(bridge, "list_group_members", 4);
    await new Promise((r) => setTimeout(r, 20));
    expect(bridge.of("list_group_members").map((c) => c.args.groupId)).toEqual([1, 2, 3, 4]);
    expect(store().resolving).toEqual({ done: 0, total: 7 });
    pageOf(bridge.of("list_group_members")[1], ["b@x.org"]);
    const fifth = await nthCall(bridge, "list_group_members", 5);
    expect(fifth.args.groupId).toBe(5);
    expect(store().resolving).toEqual({ done: 1, total: 7 });
    expect(store().membersByGroup.get(2)).toEqual({ kind: "resolved", members: [member("b@x.org")], truncated: false });
    await new Promise((r) => setTimeout(r, 20));
    expect(bridge.of("list_group_members")).toHaveLength(5);
    bridge.of("list_group_members")[0].fail(commandError("groupNotFound"));
    await nthCall(bridge, "list_group_members", 6);
    for (const call of bridge.of("list_group_members").slice(2, 6)) pageOf(call, []);
    pageOf(await nthCall(bridge, "list_group_members", 7), []);
    await done;
    expect(bridge.of("list_group_members").map((c) => c.args.groupId)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(store().resolving).toBeNull();
    expect(store().membersByGroup.get(1)).toEqual({ kind: "failed", message: "This group does not exist on the server." });
    expect(store().membersByGroup.size).toBe(7);
  });

  it("keeps four lookups in flight when replies come back in any order", async () => {
    delete window.__PALVORIA_IPC__;
    let inFlight = 0;
    let most = 0;
    bridge = installFakeBridge({
      list_group_members: (call) => {
        inFlight += 1;
        most = Math.max(most, inFlight);
        setTimeout(() => {
          inFlight -= 1;
          pageOf(call, [`m${call.args.groupId}@x.org`]);
        }, (Number(call.args.groupId) * 7) % 5);
      },
    });
    const many = Array.from({ length: 23 }, (_, i) => groupRow(`L${i}`, i + 1, "r"));
    shareMapStore.setState({ map: shareMap(many) });
    await store().resolve();
    expect(most).toBe(4);
    expect(bridge.of("list_group_members")).toHaveLength(23);
    expect(store().membersByGroup.size).toBe(23);
  });

  it("does not retry a failed group until a new map loads", async () => {
    shareMapStore.setState({ map: shareMap([groupRow("L", 9, "r")]) });
    const first = store().resolve();
    (await nthCall(bridge, "list_group_members")).fail("boom");
    await first;
    await store().resolve();
    expect(bridge.of("list_group_members")).toHaveLength(1);
    const load = store().load();
    (await nthCall(bridge, "list_share_map")).ok(shareMap([groupRow("L", 9, "r")]));
    await load;
    expect(store().membersByGroup.size).toBe(0);
    const again = store().resolve();
    pageOf(await nthCall(bridge, "list_group_members", 2), ["x@x.org"]);
    await again;
    expect(store().membersByGroup.get(9)?.kind).toBe("resolved");
  });

  it("a load during a lookup stops it from publishing", async () => {
    shareMapStore.setState({ map: shareMap([groupRow("L", 9, "r")]) });
    const running = store().resolve();
    const call = await nthCall(bridge, "list_group_members");
    const load = store().load();
    expect(store().resolving).toBeNull();
    pageOf(call, ["late@x.org"]);
    await running;
    expect(store().membersByGroup.size).toBe(0);
    (await nthCall(bridge, "list_share_map")).ok(shareMap([]));
    await load;
  });

  it("returns at once without a map or while a lookup runs", async () => {
    await store().resolve();
    shareMapStore.setState({ map: shareMap([groupRow("L", 9, "r")]), resolving: { done: 0, total: 1 } });
    await store().resolve();
    expect(bridge.of("list_group_members")).toHaveLength(0);
  });

  it("a reset lets go of the last map, the arrival note included", async () => {
    const loading = store().load();
    const call = await nthCall(bridge, "list_share_map");
    call.ok(shareMap([userRow("Alpha", "ann@x.org", "r")]));
    await loading;
    expect(mapArrival.map).toBe(store().map);
    expect(mapArrival.at).not.toBeNull();
    store().reset();
    expect(mapArrival.map).toBeNull();
    expect(mapArrival.at).toBeNull();
  });
});

describe("ShareMapStore lookups across maps", () => {
  const pageOf = (call: BridgeCall, emails: string[]) =>
    call.ok({ groupId: call.args.groupId, groupName: "", members: emails.map((e) => member(e)), hasNext: false, totalCount: emails.length });

  it("lookups started for the old map while a new one loads never reach the new map, nor block its own", async () => {
    shareMapStore.setState({ map: shareMap([groupRow("Old", 1, "r"), groupRow("Old2", 2, "r")]) });
    const load = store().load();
    const build = await nthCall(bridge, "list_share_map");
    // Grid chosen while the build runs: the old map's groups are looked up.
    const stale = store().resolve();
    const [one, two] = [await nthCall(bridge, "list_group_members"), await nthCall(bridge, "list_group_members", 2)];
    const fresh = shareMap([groupRow("New", 1, "rw"), groupRow("New3", 3, "r")]);
    build.ok(fresh);
    await load;
    expect(store().resolving).toBeNull();
    pageOf(one, ["old@x.org"]);
    two.fail(commandError("groupNotFound"));
    await stale;
    expect(store().map).toEqual(fresh);
    expect(store().membersByGroup.size).toBe(0);
    expect(store().resolving).toBeNull();

    const own = store().resolve();
    const mine = [await nthCall(bridge, "list_group_members", 3), await nthCall(bridge, "list_group_members", 4)];
    expect(mine.map((c) => c.args.groupId)).toEqual([1, 3]);
    for (const call of mine) pageOf(call, [`g${call.args.groupId}@x.org`]);
    await own;
    expect([...store().membersByGroup.entries()]).toEqual([
      [1, { kind: "resolved", members: [member("g1@x.org")], truncated: false }],
      [3, { kind: "resolved", members: [member("g3@x.org")], truncated: false }],
    ]);
  });
});

describe("ShareMapStore member pages of opened group rows", () => {
  const page = (call: BridgeCall, emails: string[], hasNext: boolean) =>
    call.ok({ groupId: call.args.groupId, groupName: "", members: emails.map((e) => member(e)), hasNext, totalCount: null });

  it("keeps what Load more read, page after page, until a new map arrives", async () => {
    shareMapStore.setState({ map: shareMap([groupRow("L", 4, "r")]) });
    const first = store().loadMemberPage(4, 1);
    expect(store().memberPages.get(4)).toMatchObject({ loading: true, page: 0 });
    const call1 = await nthCall(bridge, "list_group_members");
    expect(call1.args).toEqual({ groupId: 4, page: 1, perPage: 50 });
    page(call1, ["a@x.org"], true);
    await first;
    const second = store().loadMemberPage(4, 2);
    page(await nthCall(bridge, "list_group_members", 2), ["b@x.org"], false);
    await second;
    expect(store().memberPages.get(4)).toEqual({
      members: [member("a@x.org"), member("b@x.org")],
      count: null,
      page: 2,
      hasNext: false,
      loading: false,
      failed: false,
    });

    const load = store().load();
    const late = store().loadMemberPage(4, 1);
    (await nthCall(bridge, "list_share_map")).ok(shareMap([groupRow("L", 4, "r")]));
    await load;
    expect(store().memberPages.size).toBe(0);
    (await nthCall(bridge, "list_group_members", 3)).fail("boom");
    await late;
    expect(store().memberPages.size).toBe(0);
  });

  it("a failed page is kept as failed; only the latest request of a group counts", async () => {
    shareMapStore.setState({ map: shareMap([groupRow("L", 4, "r")]) });
    const older = store().loadMemberPage(4, 1);
    const newer = store().loadMemberPage(4, 1);
    const [a, b] = [await nthCall(bridge, "list_group_members"), await nthCall(bridge, "list_group_members", 2)];
    page(b, ["new@x.org"], false);
    await newer;
    page(a, ["old@x.org"], false);
    await older;
    expect(store().memberPages.get(4)?.members).toEqual([member("new@x.org")]);
    const failing = store().loadMemberPage(4, 2);
    (await nthCall(bridge, "list_group_members", 3)).fail("boom");
    await failing;
    expect(store().memberPages.get(4)).toMatchObject({ failed: true, loading: false, page: 1, members: [member("new@x.org")] });
  });
});
