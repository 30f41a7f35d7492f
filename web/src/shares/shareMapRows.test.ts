import { describe, expect, it } from "vitest";
import { groupRow, userRow } from "./fixtures";
import { ownerLabel, shareTargetLabel } from "./labels";
import { compareFor } from "../libraries/helpers";
import { filterShareRows, sortShareRows, type ShareRowFilters } from "./shareMapRows";

const rows = [
  userRow("Budget", "ann@x.org", "r", { ownerName: "Owen Smith" }),
  groupRow("Budget", 7, "rw", "Sales"),
  userRow("Archive", "bob@x.org", "admin", { ownerContactEmail: "boss@x.org" }),
  userRow("Photos", "cy@x.org", "cloud-edit"),
  groupRow("Photos", 12, "preview"),
];
const names = (list: typeof rows) => list.map((r) => `${r.repoName}/${r.target.kind === "user" ? r.target.email : r.target.id}`);
const all: ShareRowFilters = { target: "all", permission: "all", query: "" };

describe("share map row labels", () => {
  it.each([
    [{ ownerName: "Owen", ownerContactEmail: "c@x.org", owner: "o@x.org" }, "Owen"],
    [{ ownerName: "", ownerContactEmail: "c@x.org", owner: "o@x.org" }, "c@x.org"],
    [{ ownerName: "", ownerContactEmail: "", owner: "o@x.org" }, "o@x.org"],
  ])("ownerLabel of %o is %s", (row, label) => expect(ownerLabel(row)).toBe(label));
});

describe("filterShareRows", () => {
  it.each<[string, Partial<ShareRowFilters>, string[]]>([
    ["nothing set keeps all, in order", {}, names(rows)],
    ["target user", { target: "user" }, ["Budget/ann@x.org", "Archive/bob@x.org", "Photos/cy@x.org"]],
    ["target group", { target: "group" }, ["Budget/7", "Photos/12"]],
    ["an exact level", { permission: "rw" }, ["Budget/7"]],
    ["other keeps only non-level codes", { permission: "other" }, ["Photos/cy@x.org", "Photos/12"]],
    ["query ignores case and surrounding blanks", { query: "  SALES " }, ["Budget/7"]],
    ["query spans the joined labels", { query: "get owen" }, ["Budget/ann@x.org"]],
    ["query matches the owner's contact address", { query: "boss@" }, ["Archive/bob@x.org"]],
    ["a group without a name matches by id", { query: "photos owner@x.org 12" }, ["Photos/12"]],
    ["filters combine", { target: "user", permission: "other", query: "photo" }, ["Photos/cy@x.org"]],
  ])("%s", (_, filters, expected) => {
    expect(names(filterShareRows(rows, { ...all, ...filters }))).toEqual(expected);
  });
});

describe("filterShareRows hands back", () => {
  it.each<[string, Partial<ShareRowFilters>]>([
    ["nothing set", {}],
    ["a blank query", { query: "   " }],
  ])("the rows themselves with %s", (_, filters) => {
    expect(filterShareRows(rows, { ...all, ...filters })).toBe(rows);
  });

  it("a new list when a filter is set, leaving the rows as they were", () => {
    const before = [...rows];
    const kept = filterShareRows(rows, { ...all, query: "budget" });
    expect(kept).not.toBe(rows);
    expect(rows).toEqual(before);
  });
});

describe("sortShareRows", () => {
  it.each<[string, Parameters<typeof sortShareRows>[1], boolean, string[]]>([
    ["library ascending keeps equal names in native order", "library", true, ["Archive/bob@x.org", "Budget/ann@x.org", "Budget/7", "Photos/cy@x.org", "Photos/12"]],
    ["library descending", "library", false, ["Photos/cy@x.org", "Photos/12", "Budget/ann@x.org", "Budget/7", "Archive/bob@x.org"]],
    ["owner by its label, equal labels in native order", "owner", true, ["Archive/bob@x.org", "Budget/ann@x.org", "Budget/7", "Photos/cy@x.org", "Photos/12"]],
    ["target by its label", "target", true, ["Photos/12", "Budget/ann@x.org", "Archive/bob@x.org", "Photos/cy@x.org", "Budget/7"]],
    ["permission by the code, not its label", "permission", true, ["Archive/bob@x.org", "Photos/cy@x.org", "Photos/12", "Budget/ann@x.org", "Budget/7"]],
  ])("%s", (_, column, ascending, expected) => {
    expect(names(sortShareRows(rows, column, ascending, "en"))).toEqual(expected);
  });

  it("orders admin, r, rw by collation", () => {
    const perms = ["rw", "admin", "r"].map((p, i) => userRow("L", `u${i}@x.org`, p));
    expect(sortShareRows(perms, "permission", true, "en").map((r) => r.permission)).toEqual(["admin", "r", "rw"]);
  });

  it("keeps rows of texts the collator holds equal in map order, either way", () => {
    // "é" written precomposed and as e + combining accent: two texts, one collation key.
    const list = ["Caf\u00e9", "Bar", "Cafe\u0301", "Caf\u00e9", "Zed", "Cafe\u0301"].map((n, i) =>
      userRow(n, `u${i}@x.org`, "r"),
    );
    const emails = (sorted: typeof list) => sorted.map((r) => (r.target.kind === "user" ? r.target.email : ""));
    expect(emails(sortShareRows(list, "library", true, "en"))).toEqual(
      ["u1@x.org", "u0@x.org", "u2@x.org", "u3@x.org", "u5@x.org", "u4@x.org"],
    );
    expect(emails(sortShareRows(list, "library", false, "en"))).toEqual(
      ["u4@x.org", "u0@x.org", "u2@x.org", "u3@x.org", "u5@x.org", "u1@x.org"],
    );
  });

  it("sorts by the language's collation, not by code units", () => {
    const list = ["Zebra", "Ábel", "alma"].map((n) => userRow(n, "u@x.org", "r"));
    expect(sortShareRows(list, "library", true, "hu").map((r) => r.repoName)).toEqual(["Ábel", "alma", "Zebra"]);
  });

  it("orders a large mixed map as a stable sort on the column's text would", () => {
    // Few distinct texts over many rows, with case, accents and equal-collating spellings.
    const texts = ["beta", "Beta", "alpha", "Caf\u00e9", "Cafe\u0301", "cafe", "Zed", "\u00c1bel", ""];
    let seed = 7;
    const pick = <T,>(list: readonly T[]) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return list[seed % list.length];
    };
    const list = Array.from({ length: 400 }, (_, i) =>
      i % 3 === 0
        ? groupRow(pick(texts), i, pick(["r", "rw", "admin", "cloud-edit"]), pick(texts), { ownerName: pick(texts) })
        : userRow(pick(texts), `u${i}@x.org`, pick(["r", "rw", "admin"]), { ownerName: pick(texts), owner: `o${i % 5}@x.org` }),
    );
    const compare = compareFor("en");
    const text = {
      library: (r: (typeof list)[number]) => r.repoName,
      owner: (r: (typeof list)[number]) => ownerLabel(r),
      target: (r: (typeof list)[number]) => shareTargetLabel(r),
      permission: (r: (typeof list)[number]) => r.permission,
    };
    for (const column of ["library", "owner", "target", "permission"] as const) {
      for (const ascending of [true, false]) {
        const expected = [...list].sort((a, b) => (ascending ? 1 : -1) * compare(text[column](a), text[column](b)));
        expect(sortShareRows(list, column, ascending, "en"), `${column} ${ascending ? "ascending" : "descending"}`).toEqual(expected);
      }
    }
  });
});
