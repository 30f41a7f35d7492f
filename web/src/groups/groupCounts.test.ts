import { afterEach, describe, expect, it } from "vitest";
import { createGeneration } from "../lib/generation";
import { installFakeBridge, type BridgeCall, type FakeBridge } from "../test/bridge";
import { loadGroupCounts, type GroupCounts } from "./groupCounts";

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
          call.ok({ groupId: id, groupName: "", members: [], hasNext: id % 2 === 0, totalCount: id % 2 ? id * 10 : null });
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
    expect(c[2]).toEqual({ status: "ready", members: null, libraries: 2 });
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
