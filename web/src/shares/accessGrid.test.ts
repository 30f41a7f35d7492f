import { describe, expect, it } from "vitest";
import { buildAccessGrid, gridCellKey } from "./accessGrid";
import { groupRow, member, userRow } from "./fixtures";
import type { GroupMembersEntry } from "./shareMapStore";

const resolved = (...members: ReturnType<typeof member>[]): GroupMembersEntry => ({ kind: "resolved", members, truncated: false });

describe("buildAccessGrid", () => {
  it.each([
    ["direct r and rw through a group: rw on both paths, certain, full", [userRow("L", "ann@x.org", "r"), groupRow("L", 1, "rw")], { code: "rw", tone: "full", uncertain: false, viaGroupOnly: false, alsoDirect: true, unknownCodes: [] }],
    ["only an unranked code: unknown tone, uncertain", [userRow("L", "ann@x.org", "cloud-edit")], { code: null, tone: "unknown", uncertain: true, viaGroupOnly: false, alsoDirect: false, unknownCodes: ["cloud-edit"] }],
    ["admin and an unranked code: full, uncertain", [userRow("L", "ann@x.org", "admin"), groupRow("L", 1, "x")], { code: "admin", tone: "full", uncertain: true, viaGroupOnly: false, alsoDirect: true, unknownCodes: ["x"] }],
    ["r and an unranked code: unknown tone, uncertain", [groupRow("L", 1, "r"), userRow("L", "ann@x.org", "x")], { code: "r", tone: "unknown", uncertain: true, viaGroupOnly: false, alsoDirect: true, unknownCodes: ["x"] }],
    ["only through a group", [groupRow("L", 1, "r")], { code: "r", tone: "readOnly", uncertain: false, viaGroupOnly: true, alsoDirect: false, unknownCodes: [] }],
    ["equal ranks: the earlier entry, repeated codes once", [userRow("L", "ann@x.org", "x"), userRow("L", "ann@x.org", "x"), userRow("L", "ann@x.org", "admin")], { code: "admin", tone: "full", uncertain: true, viaGroupOnly: false, alsoDirect: false, unknownCodes: ["x"] }],
  ])("%s", (_, rows, cell) => {
    const grid = buildAccessGrid(rows, new Map([[1, resolved(member("ann@x.org", "Ann"))]]), "en");
    expect(grid.cells.get(gridCellKey("id-L", "ann@x.org"))).toEqual(cell);
  });

  it("labels people by name, else contact address, else e-mail, keeping the first non-empty label", () => {
    const rows = [
      groupRow("L", 1, "r"),
      userRow("M", "cy@x.org", "r"),
      userRow("M", "dee@x.org", "r", { target: { kind: "user", email: "dee@x.org", name: "Dee" } }),
    ];
    const members = new Map([
      [1, resolved(member("ann@x.org", "", " "), member("bob@x.org", "", " bob.contact@x.org "), member("cy@x.org", "Cy"), member("dee@x.org", "Other"))],
    ]);
    const grid = buildAccessGrid(rows, members, "en");
    expect(grid.people).toEqual([
      { email: "ann@x.org", label: "ann@x.org" },
      { email: "bob@x.org", label: "bob.contact@x.org" },
      { email: "cy@x.org", label: "Cy" },
      { email: "dee@x.org", label: "Other" },
    ]);
  });

  it("marks libraries of missing or failed groups uncertain and lists those groups by first appearance", () => {
    const rows = [
      groupRow("Beta", 5, "r"),
      groupRow("Alpha", 9, "rw", "Nine"),
      groupRow("Beta", 9, "rw", "Nine renamed"),
      userRow("Gamma", "ann@x.org", "r"),
    ];
    const grid = buildAccessGrid(rows, new Map([[9, { kind: "failed", message: "no" }]]), "en");
    expect(grid.libraries).toEqual([
      { repoId: "id-Alpha", repoName: "Alpha", uncertain: true },
      { repoId: "id-Beta", repoName: "Beta", uncertain: true },
      { repoId: "id-Gamma", repoName: "Gamma", uncertain: false },
    ]);
    expect(grid.unresolvedGroups).toEqual([
      { id: 5, name: "5" },
      { id: 9, name: "Nine renamed" },
    ]);
    expect(grid.people.map((p) => p.email)).toEqual(["ann@x.org"]);
  });

  it("a truncated member list counts as resolved", () => {
    const grid = buildAccessGrid([groupRow("L", 1, "rw")], new Map([[1, { kind: "resolved", members: [member("a@x.org")], truncated: true }]]), "en");
    expect(grid.libraries[0].uncertain).toBe(false);
    expect(grid.unresolvedGroups).toEqual([]);
    expect(grid.cells.size).toBe(1);
  });
});
