import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type BridgeCall } from "../test/bridge";
import { addableUsers, fetchAllGroupMembers, pastedAddresses } from "./members";
import type { GroupMember } from "./types";

const member = (email: string): GroupMember => ({
  email,
  name: "",
  contactEmail: null,
  loginId: "",
  isAdmin: false,
  role: "Member",
});

/** Answers member pages of a group with `total` members, 100 a page. */
function memberPages(total: number) {
  return (call: BridgeCall) => {
    const { page, perPage } = call.args as { page: number; perPage: number };
    const from = (page - 1) * perPage;
    const count = Math.max(0, Math.min(perPage, total - from));
    call.ok({
      groupId: 7,
      groupName: "Big",
      members: Array.from({ length: count }, (_, i) => member(`u${from + i}@example.com`)),
      hasNext: from + count < total,
      totalCount: total,
    });
  };
}

describe("fetchAllGroupMembers", () => {
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it.each([
    [5001, 50, true, 5000],
    [5000, 50, false, 5000],
    [250, 3, false, 250],
    [0, 1, false, 0],
  ])("a group of %i members takes %i pages (truncated: %s)", async (total, calls, truncated, read) => {
    const bridge = installFakeBridge({ list_group_members: memberPages(total) });
    const all = await fetchAllGroupMembers(7);
    expect(bridge.of("list_group_members")).toHaveLength(calls);
    expect(bridge.of("list_group_members").map((c) => c.args.page)).toEqual(
      Array.from({ length: calls }, (_, i) => i + 1),
    );
    expect(bridge.of("list_group_members").every((c) => c.args.perPage === 100 && c.args.groupId === 7)).toBe(true);
    expect(all.truncated).toBe(truncated);
    expect(all.members).toHaveLength(read);
    if (read > 0) expect(all.members[read - 1].email).toBe(`u${read - 1}@example.com`);
  });

  it("fails as a whole when one page fails", async () => {
    let n = 0;
    installFakeBridge({
      list_group_members: (call) => {
        n += 1;
        if (n === 2) call.fail({ code: "groupNotFound", message: "nincs" });
        else memberPages(300)(call);
      },
    });
    await expect(fetchAllGroupMembers(7)).rejects.toEqual({ code: "groupNotFound", message: "nincs" });
  });
});

describe("pastedAddresses", () => {
  it.each([
    ["a\r\n\n  \nb\na", ["a", "b", "a"]],
    ["  one@example.com  \r\ntwo@example.com\r\n", ["one@example.com", "two@example.com"]],
    ["\n \t\n", []],
    ["not-an-address", ["not-an-address"]],
  ])("%j → %j", (text, want) => {
    expect(pastedAddresses(text)).toEqual(want);
  });
});

describe("addableUsers", () => {
  const users = [{ email: "a@example.com" }, { email: "B@example.com" }, { email: "c@example.com" }];

  it("leaves out members by exact address, letter case included", () => {
    const got = addableUsers(users, new Set(["a@example.com", "b@example.com"]));
    expect(got.addable.map((u) => u.email)).toEqual(["B@example.com", "c@example.com"]);
    expect(got.allAlreadyMembers).toBe(false);
  });

  it("tells when every user found is already a member, but not when nobody was found", () => {
    const set = new Set(users.map((u) => u.email));
    expect(addableUsers(users, set)).toEqual({ addable: [], allAlreadyMembers: true });
    expect(addableUsers([], set)).toEqual({ addable: [], allAlreadyMembers: false });
  });

  it("offers everyone until the member set is known", () => {
    expect(addableUsers(users, null).addable).toEqual(users);
  });
});
