import { afterEach, describe, expect, it } from "vitest";
import { createGeneration } from "../lib/generation";
import { installFakeBridge, type BridgeCall, type FakeBridge } from "../test/bridge";
import { countGroupMembers, loadGroupCounts, memberCountText, type GroupCounts } from "./groupCounts";

const flush = () => new Promise((r) => setTimeout(r, 0));

function holder() {
  let counts: GroupCounts = {};
  return {
    get: () => counts,
    update: (change: (c: GroupCounts) => GroupCounts) => {
      counts = change(counts);
    },
  };
}

const open = (bridge: FakeBridge, answered: Set<BridgeCall>) => bridge.calls.filter((c) => !answered.has(c));

describe("loadGroupCounts", () => {
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("counts ten groups with never more than four pairs in flight", async () => {
    const bridge = installFakeBridge();
    const ids = Array.from({ length: 10 }, (_, i) => i + 1);
    const counts = holder();
    const done = loadGroupCounts(ids, true, createGeneration(), counts.update);
    expect(Object.values(counts.get()).every((c) => c.status === "loading")).toBe(true);
    expect(Object.keys(counts.get())).toHaveLength(10);

    const answered = new Set<BridgeCall>();
    let maxGroups = 0;
    while (answered.size < 20) {
      await flush();
      const pending = open(bridge, answered);
      const groups = new Set(pending.map((c) => c.args.groupId));
      maxGroups = Math.max(maxGroups, groups.size);
      expect(pending.length).toBe(groups.size * 2);
      // Answer one group at a time so a worker frees up between rounds.
      const id = pending[0].args.groupId as number;
      for (const call of pending.filter((c) => c.args.groupId === id)) {
        answered.add(call);
        if (call.cmd === "list_group_members") {
          expect(call.args).toEqual({ groupId: id, page: 1, perPage: 1 });
          // Even groups answer as Seafile 11 does: no total, and here no page after the first.
          call.ok({ groupId: id, groupName: "", members: id % 2 ? [] : [{}], hasNext: false, totalCount: id % 2 ? id * 10 : null });
        } else {
          expect(call.cmd).toBe("count_group_libraries");
          if (id === 5) call.fail({ code: "network", message: "x", detail: "down" });
          else call.ok(id);
        }
      }
    }
    await done;
    expect(maxGroups).toBe(4);
    expect(bridge.calls).toHaveLength(20);
    const c = counts.get();
    expect(c[1]).toEqual({ status: "ready", members: 10, libraries: 1 });
    expect(c[2]).toEqual({ status: "ready", members: 1, libraries: 2 });
    expect(c[5]).toEqual({ status: "failed" });
  });

  it("clears the counts when switched off or given no groups, without a request", async () => {
    const bridge = installFakeBridge();
    const counts = holder();
    counts.update(() => ({ 1: { status: "failed" } }));
    await loadGroupCounts([1, 2], false, createGeneration(), counts.update);
    expect(counts.get()).toEqual({});
    counts.update(() => ({ 1: { status: "failed" } }));
    await loadGroupCounts([], true, createGeneration(), counts.update);
    expect(counts.get()).toEqual({});
    expect(bridge.calls).toHaveLength(0);
  });

  it("drops the results of an older run and stops taking groups", async () => {
    const bridge = installFakeBridge();
    const generation = createGeneration();
    const counts = holder();
    const first = loadGroupCounts([1, 2, 3, 4, 5, 6], true, generation, counts.update);
    await flush();
    expect(bridge.calls).toHaveLength(8);
    generation.invalidate();
    for (const call of bridge.calls) call.ok(call.cmd === "count_group_libraries" ? 3 : { totalCount: 3, members: [] });
    await first;
    expect(bridge.calls).toHaveLength(8);
    expect(Object.values(counts.get()).every((c) => c.status === "loading")).toBe(true);
  });
});

/** A server that lists `size` members without a total, in pages as asked; the calls it answered. */
function pagedServer(size: number | "fail", total: number | null = null) {
  const asked: Array<[number, number]> = [];
  const bridge = installFakeBridge({
    list_group_members: (call) => {
      const { page, perPage } = call.args as { page: number; perPage: number };
      asked.push([page, perPage]);
      if (size === "fail") return call.fail({ code: "network", message: "x", detail: "down" });
      const start = (page - 1) * perPage;
      const members = Array.from({ length: Math.max(0, Math.min(perPage, size - start)) }, (_, i) => ({ email: `m${start + i}@x.org` }));
      call.ok({ groupId: 7, groupName: "G", members, hasNext: start + perPage < size, totalCount: total });
    },
  });
  return { bridge, asked };
}

describe("countGroupMembers", () => {
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it.each<[string, number, number | null, { count: number; atLeast: boolean }, Array<[number, number]>, string]>([
    ["a total from the server, read from a page of one", 53, 53, { count: 53, atLeast: false }, [[1, 1]], "53"],
    ["no total, one member", 1, null, { count: 1, atLeast: false }, [[1, 1]], "1"],
    ["no total, 14 members", 14, null, { count: 14, atLeast: false }, [[1, 1], [1, 25]], "14"],
    ["no total, exactly 100 members", 100, null, { count: 100, atLeast: false }, [[1, 1], [1, 25], [2, 25], [3, 25], [4, 25]], "100"],
    ["no total, 101 members", 101, null, { count: 100, atLeast: true }, [[1, 1], [1, 25], [2, 25], [3, 25], [4, 25]], "100+"],
    ["no total, 5,000 members", 5000, null, { count: 100, atLeast: true }, [[1, 1], [1, 25], [2, 25], [3, 25], [4, 25]], "100+"],
  ])("%s", async (_, size, total, want, asked, shown) => {
    const server = pagedServer(size, total);
    const count = await countGroupMembers(7);
    expect(count).toEqual(want);
    expect(server.asked).toEqual(asked);
    expect(memberCountText(count)).toBe(shown);
  });

  it("a failing page fails the count", async () => {
    pagedServer("fail");
    await expect(countGroupMembers(7)).rejects.toMatchObject({ code: "network" });
  });

  it("the groups' counts mark a bound reached as at least", async () => {
    const counts = holder();
    const bridge = installFakeBridge({
      list_group_members: (call) => {
        const { page, perPage } = call.args as { page: number; perPage: number };
        const start = (page - 1) * perPage;
        const members = Array.from({ length: Math.max(0, Math.min(perPage, 140 - start)) }, () => ({}));
        call.ok({ groupId: call.args.groupId, groupName: "", members, hasNext: start + perPage < 140, totalCount: null });
      },
      count_group_libraries: (call) => call.ok(2),
    });
    await loadGroupCounts([3], true, createGeneration(), counts.update);
    expect(counts.get()[3]).toEqual({ status: "ready", members: 100, libraries: 2, membersAtLeast: true });
    expect(bridge.of("list_group_members")).toHaveLength(5);
  });
});
