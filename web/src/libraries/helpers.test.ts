import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { avatarTint } from "../users/display";
import { canRename, emptyTrashConfirmed, purgeConfirmed } from "./confirmations";
import { libraryPage, makeLibrary, makeTrash, nthCall } from "./fixtures";
import { collatorFor, compareFor, fetchAllLibraries, libraryIdentity } from "./helpers";

describe("fetchAllLibraries", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("stops after the first page without a next one", async () => {
    const done = fetchAllLibraries();
    const first = await nthCall(bridge, "list_libraries");
    expect(first.args).toEqual({ page: 1, perPage: 100, orderBy: null });
    first.ok(libraryPage(Array.from({ length: 100 }, (_, i) => makeLibrary(`l${i}`)), 1, false, 100));
    const all = await done;
    expect(bridge.of("list_libraries")).toHaveLength(1);
    expect(all.truncated).toBe(false);
    expect(all.libraries).toHaveLength(100);
  });

  it("reads 50 pages one after another and says when the server has more", async () => {
    bridge = installFakeBridge({
      list_libraries: (c) => {
        const page = c.args.page as number;
        c.ok(libraryPage(Array.from({ length: 100 }, (_, i) => makeLibrary(`p${page}-${i}`)), page, true, 100));
      },
    });
    const all = await fetchAllLibraries();
    expect(bridge.of("list_libraries").map((c) => c.args.page)).toEqual(Array.from({ length: 50 }, (_, i) => i + 1));
    expect(all).toMatchObject({ truncated: true });
    expect(all.libraries).toHaveLength(5000);
    expect(all.libraries[100].id).toBe("p2-0");
  });

  it("fails as a whole when one page fails", async () => {
    const done = fetchAllLibraries();
    (await nthCall(bridge, "list_libraries")).ok(libraryPage([makeLibrary("a")], 1, true, 100));
    const error = { code: "network", message: "x", detail: "down" };
    (await nthCall(bridge, "list_libraries", 2)).fail(error);
    await expect(done).rejects.toEqual(error);
  });
});

describe("libraryIdentity", () => {
  it.each([
    ["group with a name", makeLibrary("a", { groupName: "Finance", ownerName: "Finance team" }), "group", "Finance team", "FT"],
    ["group without owner name", makeLibrary("a", { groupName: "Finance", ownerName: "" }), "group", "Finance", "F"],
    ["group with an empty group name", makeLibrary("a", { groupName: "", ownerName: "" }), "group", "", "?"],
    ["user with a name", makeLibrary("a", { ownerName: "Jane Roe" }), "user", "Jane Roe", "JR"],
    [
      "user: contact address when no name",
      makeLibrary("a", { ownerName: "", ownerContactEmail: " jane@mail.org ", owner: "x@y.org" }),
      "user",
      "jane@mail.org",
      "J",
    ],
    [
      "user: the account when the contact address is blank",
      makeLibrary("a", { ownerName: "", ownerContactEmail: "  ", owner: "x@y.org" }),
      "user",
      "x@y.org",
      "X",
    ],
    ["trash row: the owner", makeTrash("t", { ownerName: "", owner: "bob@y.org" }), "user", "bob@y.org", "B"],
  ])("%s", (_, library, kind, label, monogram) => {
    expect(libraryIdentity(library)).toEqual({ kind, label, monogram, tint: avatarTint(library.owner) });
  });
});

describe("collators", () => {
  it("keep one collator and one compare function per language", () => {
    expect(compareFor("hu")).toBe(compareFor("hu"));
    expect(collatorFor("hu")).toBe(collatorFor("hu"));
    expect(collatorFor("ro")).not.toBe(collatorFor("hu"));
    expect(["b", "á", "a"].sort(compareFor("hu"))).toEqual(["a", "á", "b"]);
  });
});

describe("typed confirmations", () => {
  it.each([
    ["the current name", "Docs", false],
    ["blanks only", "   ", false],
    ["empty", "", false],
    ["the name with blanks around it", " Docs ", true],
    ["a new name", "Papers", true],
    ["a case change", "docs", true],
  ])("rename with %s", (_, input, enabled) => {
    expect(canRename(input, "Docs")).toBe(enabled);
  });

  it.each([
    ["Team Docs", true],
    ["  Team Docs  ", true],
    ["team docs", false],
    ["Team  Docs", false],
    ["", false],
  ])("purge typed %j", (input, ok) => {
    expect(purgeConfirmed(input, "Team Docs")).toBe(ok);
  });

  it.each([
    ["a name with blanks around it, typed bare", "Team Docs", "  Team Docs ", true],
    ["a name with blanks around it, typed with them", "  Team Docs ", "  Team Docs ", true],
    ["a name with blanks around it, typed wrong", "Team", "  Team Docs ", false],
    ["an empty name, nothing typed", "", "", false],
    ["an empty name, blanks typed", "   ", "", false],
    ["a blank name, blanks typed", "  ", " \t ", false],
    ["an empty name, something typed", "x", "", false],
  ])("purge of %s", (_, input, name, ok) => {
    expect(purgeConfirmed(input, name)).toBe(ok);
  });

  it.each([
    ["7", true],
    [" 7 ", true],
    ["07", false],
    ["+7", false],
    ["7.0", false],
    ["", false],
  ])("empty trash typed %j for 7 rows", (input, ok) => {
    expect(emptyTrashConfirmed(input, 7)).toBe(ok);
  });
});
