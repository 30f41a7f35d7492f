import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { makeUser, nthCall, userPage } from "./fixtures";
import { usersStore } from "./usersStore";

const s = () => usersStore.getState();

describe("UsersStore", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    s().reset();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("loads a page of 25 and takes the reply's paging", async () => {
    usersStore.setState({ query: "old" });
    const done = s().loadPage(2);
    expect(s().loading).toBe(true);
    const call = await nthCall(bridge, "list_users");
    expect(call.args).toEqual({ page: 2, perPage: 25 });
    call.ok(userPage([makeUser("a@x.org")], 2, 26));
    await done;
    expect(s()).toMatchObject({ totalCount: 26, page: 2, perPage: 25, query: "", loading: false, error: null });
    expect(s().users.map((u) => u.email)).toEqual(["a@x.org"]);
  });

  it("a failed load empties the list and keeps the mapped text", async () => {
    usersStore.setState({ users: [makeUser("a@x.org")], totalCount: 1 });
    const done = s().loadPage(1);
    (await nthCall(bridge, "list_users")).fail({ code: "notConnectedToServer", message: "x", detail: null });
    await done;
    expect(s().users).toEqual([]);
    expect(s().totalCount).toBe(0);
    expect(s().loading).toBe(false);
    expect(s().error).toBe(i18n.t("errors.notConnectedToServer"));
  });

  it("applies only the latest of two page loads, whatever order the replies come in", async () => {
    const first = s().loadPage(2);
    const second = s().loadPage(3);
    const [two, three] = [await nthCall(bridge, "list_users", 1), await nthCall(bridge, "list_users", 2)];
    three.ok(userPage([makeUser("three@x.org")], 3, 60));
    await second;
    two.fail("late failure");
    await first;
    expect(s().page).toBe(3);
    expect(s().error).toBeNull();
    expect(s().users.map((u) => u.email)).toEqual(["three@x.org"]);
  });

  it("searches with the trimmed text and counts the results", async () => {
    const done = s().setQuery("  jane ");
    expect(s().query).toBe("jane");
    const call = await nthCall(bridge, "search_users");
    expect(call.args).toEqual({ query: "jane" });
    call.ok([makeUser("jane@x.org"), makeUser("janet@x.org")]);
    await done;
    expect(s()).toMatchObject({ totalCount: 2, page: 1, loading: false, query: "jane" });
  });

  it("a blank query goes back to page 1 of the list", async () => {
    usersStore.setState({ query: "jane", page: 4 });
    const done = s().setQuery("   ");
    expect(s().query).toBe("");
    (await nthCall(bridge, "list_users")).ok(userPage([], 1));
    await done;
    expect(bridge.of("search_users")).toHaveLength(0);
    expect(bridge.of("list_users")[0].args).toEqual({ page: 1, perPage: 25 });
  });

  it("a search reply that a page load overtook is dropped", async () => {
    const search = s().setQuery("jane");
    const load = s().loadPage(1);
    (await nthCall(bridge, "list_users")).ok(userPage([makeUser("a@x.org")], 1, 1));
    await load;
    (await nthCall(bridge, "search_users")).ok([makeUser("jane@x.org")]);
    await search;
    expect(s().query).toBe("");
    expect(s().users.map((u) => u.email)).toEqual(["a@x.org"]);
  });

  it("refresh steps back a page when the current one came back empty", async () => {
    usersStore.setState({ page: 3, totalCount: 51 });
    const done = s().refresh();
    const three = await nthCall(bridge, "list_users", 1);
    expect(three.args).toEqual({ page: 3, perPage: 25 });
    three.ok(userPage([], 3, 50));
    const two = await nthCall(bridge, "list_users", 2);
    expect(two.args).toEqual({ page: 2, perPage: 25 });
    two.ok(userPage([makeUser("a@x.org")], 2, 50));
    await done;
    expect(s().page).toBe(2);
  });

  it.each([
    ["page 1 empty", 1, null],
    ["a failure", 3, "boom"],
  ])("refresh does not step back after %s", async (_, page, failure) => {
    usersStore.setState({ page });
    const done = s().refresh();
    const call = await nthCall(bridge, "list_users");
    if (failure) call.fail(failure);
    else call.ok(userPage([], page));
    await done;
    expect(bridge.of("list_users")).toHaveLength(1);
  });

  it("refresh repeats the search while one is shown", async () => {
    usersStore.setState({ query: "jane", page: 1 });
    const done = s().refresh();
    (await nthCall(bridge, "search_users")).ok([]);
    await done;
    expect(bridge.of("search_users")[0].args).toEqual({ query: "jane" });
    expect(bridge.of("list_users")).toHaveLength(0);
  });

  it("reset drops a load still running", async () => {
    const done = s().loadPage(2);
    s().reset();
    (await nthCall(bridge, "list_users")).ok(userPage([makeUser("a@x.org")], 2, 30));
    await done;
    expect(s()).toMatchObject({ users: [], page: 1, totalCount: 0, loading: false });
  });
});
