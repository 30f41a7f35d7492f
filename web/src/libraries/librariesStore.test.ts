import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { libraryPage, makeLibrary, makeTrash, nthCall } from "./fixtures";
import { librariesStore } from "./librariesStore";

const s = () => librariesStore.getState();
const notConnected = { code: "notConnectedToServer", message: "x", detail: null };

describe("LibrariesStore", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    s().reset();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("loads an active page with the order and takes the page the server reports", async () => {
    librariesStore.setState({ orderBy: "size", search: { mode: "name", query: "x" }, trash: [makeTrash("t")] });
    const done = s().loadPage(3);
    expect(s()).toMatchObject({ loading: true, search: null, error: null });
    const call = await nthCall(bridge, "list_libraries");
    expect(call.args).toEqual({ page: 3, perPage: 25, orderBy: "size" });
    call.ok(libraryPage([makeLibrary("a")], 1, true));
    await done;
    expect(s()).toMatchObject({ page: 1, hasNextPage: true, loading: false, trash: [] });
    expect(s().libraries.map((l) => l.id)).toEqual(["a"]);
  });

  it("loads trash pages in the trash scope and empties the active list", async () => {
    librariesStore.setState({ scope: "trash", libraries: [makeLibrary("a")], orderBy: "file_count" });
    const done = s().loadPage(2);
    const call = await nthCall(bridge, "list_trash_libraries");
    expect(call.args).toEqual({ page: 2, perPage: 25 });
    call.ok(libraryPage([makeTrash("t")], 2));
    await done;
    expect(s().libraries).toEqual([]);
    expect(s().trash.map((l) => l.id)).toEqual(["t"]);
    expect(bridge.of("list_libraries")).toHaveLength(0);
  });

  it("a failed page 4 keeps the page number, empties both lists and shows the text", async () => {
    librariesStore.setState({ page: 4, hasNextPage: true, libraries: [makeLibrary("a")] });
    const done = s().loadPage(4);
    (await nthCall(bridge, "list_libraries")).fail(notConnected);
    await done;
    expect(s()).toMatchObject({ page: 4, hasNextPage: false, loading: false, libraries: [], trash: [] });
    expect(s().error).toBe(i18n.t("errors.notConnectedToServer"));
  });

  it("applies only the newest request, whatever order the replies come in", async () => {
    const older = s().loadPage(2);
    const newer = s().setSearch({ mode: "owner", query: "jane@x.org" });
    (await nthCall(bridge, "search_libraries_by_owner")).ok([makeLibrary("found")]);
    await newer;
    (await nthCall(bridge, "list_libraries")).ok(libraryPage([makeLibrary("late")], 2, true));
    await older;
    expect(s().libraries.map((l) => l.id)).toEqual(["found"]);
    expect(s().search).toEqual({ mode: "owner", query: "jane@x.org" });
    expect(s()).toMatchObject({ page: 1, hasNextPage: false });
  });

  it.each([
    ["name", "search_libraries_by_name", { query: "Team docs" }],
    ["owner", "search_libraries_by_owner", { owner: "Team docs" }],
  ] as const)("searches by %s with the trimmed text, keeping the scope", async (mode, cmd, args) => {
    const done = s().setSearch({ mode, query: "  Team docs \t" });
    expect(s().search).toEqual({ mode, query: "Team docs" });
    const call = await nthCall(bridge, cmd);
    expect(call.args).toEqual(args);
    call.ok([makeLibrary("a"), makeLibrary("b")]);
    await done;
    expect(s()).toMatchObject({ scope: "active", page: 1, hasNextPage: false, loading: false });
    expect(s().libraries).toHaveLength(2);
  });

  it.each([["blank", { mode: "name" as const, query: "   " }], ["none", null]])(
    "a %s search clears the search and loads page 1",
    async (_, search) => {
      librariesStore.setState({ search: { mode: "name", query: "old" }, page: 5 });
      const done = s().setSearch(search);
      expect(s().search).toBeNull();
      (await nthCall(bridge, "list_libraries")).ok(libraryPage([], 1));
      await done;
      expect(bridge.of("list_libraries")[0].args).toEqual({ page: 1, perPage: 25, orderBy: null });
      expect(bridge.of("search_libraries_by_name")).toHaveLength(0);
    },
  );

  it("switching scope clears the search and rows and loads page 1; the order stays set", async () => {
    librariesStore.setState({ search: { mode: "name", query: "x" }, libraries: [makeLibrary("a")], page: 3, orderBy: "size" });
    const done = s().setScope("trash");
    expect(s()).toMatchObject({ scope: "trash", search: null, libraries: [], hasNextPage: false });
    (await nthCall(bridge, "list_trash_libraries")).ok(libraryPage([], 1));
    await done;
    expect(bridge.of("list_trash_libraries")[0].args).toEqual({ page: 1, perPage: 25 });
    const back = s().setScope("active");
    (await nthCall(bridge, "list_libraries")).ok(libraryPage([], 1));
    await back;
    expect(bridge.of("list_libraries")[0].args).toEqual({ page: 1, perPage: 25, orderBy: "size" });
  });

  it("refresh on an emptied last trash page steps back one page", async () => {
    librariesStore.setState({ scope: "trash", page: 3, trash: [makeTrash("only")] });
    const done = s().refresh();
    const three = await nthCall(bridge, "list_trash_libraries", 1);
    expect(three.args).toEqual({ page: 3, perPage: 25 });
    three.ok(libraryPage([], 3));
    const two = await nthCall(bridge, "list_trash_libraries", 2);
    expect(two.args).toEqual({ page: 2, perPage: 25 });
    two.ok(libraryPage([makeTrash("t")], 2, true));
    await done;
    expect(s().page).toBe(2);
  });

  it.each([
    ["page 1", 1, libraryPage([], 1)],
    ["a next page", 3, libraryPage([], 3, true)],
    ["rows", 3, libraryPage([makeLibrary("a")], 3)],
  ])("refresh does not step back with %s", async (_, page, reply) => {
    librariesStore.setState({ page });
    const done = s().refresh();
    (await nthCall(bridge, "list_libraries")).ok(reply);
    await done;
    expect(bridge.of("list_libraries")).toHaveLength(1);
  });

  it("refresh repeats an active search instead of loading a page", async () => {
    librariesStore.setState({ search: { mode: "owner", query: "a@x.org" } });
    const done = s().refresh();
    (await nthCall(bridge, "search_libraries_by_owner")).ok([]);
    await done;
    expect(bridge.of("search_libraries_by_owner")[0].args).toEqual({ owner: "a@x.org" });
    expect(bridge.of("list_libraries")).toHaveLength(0);
  });

  it("reset drops a reply still in flight", async () => {
    const done = s().loadPage(2);
    s().reset();
    (await nthCall(bridge, "list_libraries")).ok(libraryPage([makeLibrary("a")], 2, true));
    await done;
    expect(s()).toMatchObject({ libraries: [], page: 1, hasNextPage: false, loading: false, scope: "active" });
  });
});
