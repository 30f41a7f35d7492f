import { describe, expect, it } from "vitest";
import {
  breadcrumbTrail,
  dragPaths,
  droppedPaths,
  isTailscaleIp,
  neighbourEntry,
  parentPath,
  pruneSelection,
  selectAll,
  selectEntry,
  type Selection,
} from "./selection";

const list = ["a", "b", "c", "d", "e"];
const sel = (paths: string[], anchor: string | null): Selection => ({ paths: new Set(paths), anchor });
const plain = (s: Selection) => ({ paths: [...s.paths].sort(), anchor: s.anchor });

describe("selectEntry", () => {
  it.each([
    ["a plain click selects the path alone", sel(["a", "b"], "a"), "c", false, false, ["c"], "c"],
    ["a range from the anchor down", sel(["b"], "b"), "d", false, true, ["b", "c", "d"], "b"],
    ["a range from the anchor up keeps the anchor", sel(["d"], "d"), "b", false, true, ["b", "c", "d"], "d"],
    ["a range replaces earlier toggles", sel(["a", "e"], "c"), "d", true, true, ["c", "d"], "c"],
    ["a range without an anchor is a plain click", sel([], null), "c", false, true, ["c"], "c"],
    ["a range whose anchor left the list falls back to toggle", sel(["a", "x"], "x"), "c", true, true, ["a", "c", "x"], "c"],
    ["a range whose anchor left the list, no toggle", sel(["x"], "x"), "c", false, true, ["c"], "c"],
    ["toggle adds and becomes the anchor", sel(["a"], "a"), "c", true, false, ["a", "c"], "c"],
    ["toggle removes and still becomes the anchor", sel(["a", "c"], "a"), "c", true, false, ["a"], "c"],
  ])("%s", (_what, before, path, toggle, range, paths, anchor) => {
    expect(plain(selectEntry(before, list, path, toggle, range))).toEqual({ paths, anchor });
  });
});

describe("selectAll, pruneSelection, neighbourEntry", () => {
  it("selectAll takes every path with the first as anchor; an empty list has none", () => {
    expect(plain(selectAll(list))).toEqual({ paths: list, anchor: "a" });
    expect(plain(selectAll([]))).toEqual({ paths: [], anchor: null });
  });

  it.each([
    ["keeps listed paths and the anchor", sel(["a", "c"], "c"), ["a", "b", "c"], ["a", "c"], "c"],
    ["drops vanished paths and a vanished anchor", sel(["a", "c", "z"], "z"), ["a", "b"], ["a"], null],
    ["an empty listing empties everything", sel(["a"], "a"), [], [], null],
  ])("pruneSelection %s", (_what, before, now, paths, anchor) => {
    expect(plain(pruneSelection(before, now))).toEqual({ paths, anchor });
  });

  it.each([
    [[], "a", 1, null],
    [list, null, 1, "a"],
    [list, null, -1, "e"],
    [list, "zz", -1, "a"],
    [list, "c", 1, "d"],
    [list, "c", -1, "b"],
    [list, "e", 1, "e"],
    [list, "a", -1, "a"],
  ] as const)("neighbourEntry(%j, %s, %i) is %s", (paths, anchor, step, expected) => {
    expect(neighbourEntry(paths, anchor, step)).toBe(expected);
  });

  it("after a prune that removed the anchor, ArrowDown selects the first entry", () => {
    const pruned = pruneSelection(sel(["c"], "c"), ["a", "b"]);
    const next = neighbourEntry(["a", "b"], pruned.anchor, 1);
    expect(next).toBe("a");
  });
});

describe("breadcrumbTrail and parentPath", () => {
  it.each([
    ["", null, [{ label: null, path: "" }]],
    ["", "/backup", [{ label: "/backup", path: "" }]],
    [
      "photo/2024/summer",
      null,
      [
        { label: null, path: "" },
        { label: "photo", path: "photo" },
        { label: "2024", path: "photo/2024" },
        { label: "summer", path: "photo/2024/summer" },
      ],
    ],
    [
      "/a//b/",
      "root",
      [
        { label: "root", path: "" },
        { label: "a", path: "a" },
        { label: "b", path: "a/b" },
      ],
    ],
  ])("breadcrumbTrail(%j, %j)", (shown, rootLabel, crumbs) => {
    expect(breadcrumbTrail(shown, rootLabel)).toEqual(crumbs);
  });

  it.each([
    ["photo/2024", "photo"],
    ["photo", ""],
    ["a/b/c", "a/b"],
  ])("the parent of %j is %j", (path, parent) => {
    expect(parentPath(path)).toBe(parent);
  });
});

describe("drag and drop data", () => {
  it("dragging a selected row carries the selection in list order; an unselected row only itself", () => {
    const s = sel(["d", "b"], "d");
    expect(dragPaths(s, list, "d")).toEqual(["b", "d"]);
    expect(dragPaths(s, list, "a")).toEqual(["a"]);
  });

  it.each([
    ['["a","b"]', ["a", "b"]],
    ["", []],
    ["file:///home/me/x.txt", null],
    ['{"a":1}', null],
    ["[1,2]", null],
  ])("droppedPaths(%j)", (text, expected) => {
    expect(droppedPaths(text)).toEqual(expected);
  });
});

describe("isTailscaleIp", () => {
  it.each([
    ["100.64.0.1", true],
    ["100.127.255.255", true],
    ["  100.100.1.1 ", true],
    ["100.63.255.255", false],
    ["100.128.0.1", false],
    ["100.64.0.256", false],
    ["100.64.0.1.5", false],
    ["FD7A:115C:A1E0::1", true],
    ["fd7a:115c:a1e0::", true],
    ["fd7a:115c:a1e1::1", false],
    ["[fd7a:115c:a1e0::1]", false],
    ["nas.tail1234.ts.net", false],
    ["", false],
  ])("%j → %s", (host, expected) => {
    expect(isTailscaleIp(host)).toBe(expected);
  });
});
