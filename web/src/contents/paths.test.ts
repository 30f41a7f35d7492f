import { describe, expect, it } from "vitest";
import { file, folder } from "../libraries/fixtures";
import {
  contentsAccess,
  contentsBreadcrumbs,
  joinEntryPath,
  joinFolderPath,
  proposedFileName,
  sortContentEntries,
} from "./paths";

describe("content paths", () => {
  it.each([
    ["/", [["/", "/"]]],
    ["", [["/", "/"]]],
    ["/A/B/", [["/", "/"], ["A", "/A/"], ["B", "/A/B/"]]],
    ["/A//B", [["/", "/"], ["A", "/A/"], ["B", "/A/B/"]]],
    ["/Q2 reports/", [["/", "/"], ["Q2 reports", "/Q2 reports/"]]],
  ])("breadcrumbs of %j", (path, want) => {
    expect(contentsBreadcrumbs(path).map((c) => [c.label, c.path])).toEqual(want);
  });

  it.each([
    ["/", "Docs", "/Docs/", "/Docs"],
    ["/Docs/", "a.txt", "/Docs/a.txt/", "/Docs/a.txt"],
    ["/Docs", "sub", "/Docs/sub/", "/Docs/sub"],
    ["", "x", "/x/", "/x"],
  ])("joins %j and %j", (dir, name, asFolder, asEntry) => {
    expect(joinFolderPath(dir, name)).toBe(asFolder);
    expect(joinEntryPath(dir, name)).toBe(asEntry);
  });

  it("sorts folders first, then by the language's collation, keeping server order for ties", () => {
    const entries = [file("b.txt"), folder("zeta"), file("A.txt"), folder("Alpha"), file("a.txt"), file("é.txt")];
    const sorted = sortContentEntries(entries, "en").map((e) => e.name);
    expect(sorted.slice(0, 2)).toEqual(["Alpha", "zeta"]);
    expect(sorted.slice(2)).toEqual(["a.txt", "A.txt", "b.txt", "é.txt"]);
    // Names the collator ranks equal ("\u0065\u0301" and "\u00e9") keep the order they came in.
    const ties = [file("e\u0301"), file("\u00e9")];
    expect(sortContentEntries(ties, "en")).toEqual(ties);
    expect(sortContentEntries([...ties].reverse(), "en")).toEqual([...ties].reverse());
  });

  it.each([
    [true, "pro", "encrypted"],
    [true, "ce", "encrypted"],
    [false, "ce", "editionDisabled"],
    [false, "pro", "unknown"],
  ] as const)("access of encrypted=%s on %s", (encrypted, edition, want) => {
    expect(contentsAccess(encrypted, edition)).toBe(want);
  });

  it.each([
    ["report.pdf", "report.pdf"],
    ["../../.bashrc", ".....bashrc"],
    ["/etc/passwd", "etcpasswd"],
    ["a\nb\u0000c", "abc"],
    ["..", "download"],
    [".", "download"],
    ["", "download"],
    ["/", "download"],
  ])("proposes %j as %j", (name, want) => {
    expect(proposedFileName(name)).toBe(want);
  });
});
