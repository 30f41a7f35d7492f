import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { nthCall } from "../users/fixtures";
import type { GridCell } from "./accessGrid";
import { exportShareMap } from "./exportFlow";
import { commandError, groupRow, member, shareMap, userRow } from "./fixtures";
import { buildShareReport, gridCellText, reportFileName, type ShareReportInput } from "./report";
import { shareMapStore } from "./shareMapStore";

const t = i18n.getFixedT("en");
const cell = (over: Partial<GridCell>): GridCell => ({
  code: "rw",
  tone: "full",
  uncertain: false,
  viaGroupOnly: false,
  alsoDirect: false,
  unknownCodes: [],
  ...over,
});

describe("gridCellText", () => {
  it.each<[string, GridCell | undefined, boolean, string]>([
    ["no cell, certain library", undefined, false, "\u2013"],
    ["no cell, uncertain library", undefined, true, "? (unknown)"],
    ["a plain level", cell({}), false, "Read and write"],
    ["only through a group", cell({ viaGroupOnly: true }), false, "Read and write \u00b7 Via group"],
    ["both paths", cell({ alsoDirect: true }), false, "Read and write \u00b7 Direct and via group"],
    ["ranked and unknown codes", cell({ code: "r", uncertain: true, unknownCodes: ["x", "y"] }), false, "Read only ? (unknown) (Unknown code: x, y)"],
    ["only unknown codes", cell({ code: null, uncertain: true, unknownCodes: ["x", "y"] }), false, "x, y ? (unknown) (Unknown code: x, y)"],
    ["certain cell in an uncertain library", cell({ code: "admin" }), true, "Folder administrator ? (unknown)"],
    ["uncertain cell without codes", cell({ code: null, uncertain: true }), false, " ? (unknown)"],
  ])("%s", (_, c, uncertainLibrary, text) => {
    expect(gridCellText(c, uncertainLibrary, t)).toBe(text);
  });
});

function input(over: Partial<ShareReportInput> = {}): ShareReportInput {
  return {
    map: shareMap([userRow("Beta", "ann@x.org", "r"), groupRow("Alpha", 3, "rw", "Ops"), userRow("Alpha", "bob@x.org", "weird")], {
      librariesScanned: 1234,
    }),
    membersByGroup: new Map([[3, { kind: "resolved", members: [member("ann@x.org", "Ann")], truncated: false }]]),
    loadedAt: "2025-03-14T23:30:00.000Z",
    server: { profileName: "Prod", baseUrl: "https://files.example" },
    locale: "en",
    t,
    ...over,
  };
}

describe("buildShareReport", () => {
  it("lays out the three sheets from every row", () => {
    const [shares, grid, coverage] = buildShareReport(input()).sheets;
    expect(shares).toEqual({
      name: "Shares",
      headers: ["Library", "Owner", "Target type", "Target", "Permission"],
      rows: [
        ["Alpha", "owner@x.org", "Person", "bob@x.org", "The server's own permission: weird"],
        ["Alpha", "owner@x.org", "Group", "Ops", "Read and write"],
        ["Beta", "owner@x.org", "Person", "ann@x.org", "Read only"],
      ],
    });
    expect(grid).toEqual({
      name: "Grid",
      headers: ["Library", "ann@x.org", "bob@x.org"],
      rows: [
        ["Alpha", "Read and write \u00b7 Via group", "weird ? (unknown) (Unknown code: weird)"],
        ["Beta", "Read only", "\u2013"],
      ],
    });
    expect(coverage.name).toBe("Coverage");
    expect(coverage.headers).toEqual([]);
    expect(coverage.rows.map((r) => r[0])).toEqual([
      "Created",
      "Server",
      "Libraries scanned",
      "Share rows",
      "List truncated",
      "Unmeasured library halves",
      "Unresolved groups",
      "Library-level shares only. Subfolder shares and public links are not listed here.",
    ]);
    expect(coverage.rows[1][1]).toBe("Prod (https://files.example)");
    expect(coverage.rows[2][1]).toBe("1234");
    expect(coverage.rows[3][1]).toBe("3");
    expect(coverage.rows[4][1]).toBe("No");
  });

  it("an empty map gives header-only sheets; no session and no time leave their rows out", () => {
    const [shares, grid, coverage] = buildShareReport(
      input({ map: shareMap([], { truncated: true }), loadedAt: null, server: { profileName: "", baseUrl: "" } }),
    ).sheets;
    expect(shares.rows).toEqual([]);
    expect(grid).toEqual({ name: "Grid", headers: ["Library"], rows: [] });
    expect(coverage.rows.map((r) => r[0]).slice(0, 3)).toEqual(["Libraries scanned", "Share rows", "List truncated"]);
    expect(coverage.rows[2][1]).toBe("Yes");
  });

  it("lists failures (personal first) and unresolved groups, and marks the group's library uncertain", () => {
    const map = shareMap([groupRow("Alpha", 3, "rw", "Ops"), userRow("Alpha", "bob@x.org", "r")], {
      failures: [
        { repoId: "id-Alpha", repoName: "Alpha", shareType: "user", error: commandError("network", "timeout") },
        { repoId: "id-Alpha", repoName: "Alpha", shareType: "group", error: commandError("shareManagementNotPermitted") },
      ],
    });
    const [, grid, coverage] = buildShareReport(input({ map, membersByGroup: new Map([[3, { kind: "failed", message: "x" }]]) })).sheets;
    expect(grid.rows).toEqual([["Alpha", "Read only ? (unknown)"]]);
    const at = coverage.rows.findIndex((r) => r[0] === "Unmeasured library halves");
    expect(coverage.rows.slice(at + 1, at + 5)).toEqual([
      ["Alpha", "personal shares (The server could not be reached: timeout)"],
      ["Alpha", expect.stringMatching(/^group shares \(Managing shares needs/)],
      ["Unresolved groups", ""],
      ["Ops", ""],
    ]);
  });

  it("writes every text in the export language", () => {
    const [shares, grid, coverage] = buildShareReport(input({ t: i18n.getFixedT("hu"), locale: "hu" })).sheets;
    expect(shares.name).toBe("Megosztások");
    expect(shares.headers[2]).toBe("Címzett típusa");
    expect(shares.rows[1][2]).toBe("Csoport");
    expect(grid.name).toBe("Rács");
    expect(coverage.rows[4]).toEqual(["Csonka lista", "Nem"]);
  });

  it.each([
    ["2025-03-14T23:30:00.000Z", "en", "permission-report-2025-03-14.xlsx"],
    ["2025-12-31T00:10:00.000Z", "hu", "jogosultsag-riport-2025-12-31.xlsx"],
  ])("file name for a map loaded at %s in %s", (loadedAt, lng, name) => {
    expect(reportFileName(loadedAt, i18n.getFixedT(lng))).toBe(name);
  });

  it("without a load time the file name takes today's UTC date", () => {
    expect(reportFileName(null, t, new Date("2026-01-02T03:04:05Z"))).toBe("permission-report-2026-01-02.xlsx");
  });
});

describe("exportShareMap", () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
    shareMapStore.getState().reset();
    toastStore.getState().reset();
    shareMapStore.setState({ map: shareMap([userRow("Alpha", "ann@x.org", "r")]), loadedAt: "2025-03-14T23:30:00.000Z" });
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });
  const ctx = { t, locale: "en", server: { profileName: "Prod", baseUrl: "https://f" } };

  it("asks for a path, sends the three sheets and tells where it saved", async () => {
    const done = exportShareMap(ctx);
    const dialog = await nthCall(bridge, "plugin:dialog|save");
    expect(dialog.args).toEqual({ options: { defaultPath: "permission-report-2025-03-14.xlsx" } });
    dialog.ok("/tmp/out.xlsx");
    const write = await nthCall(bridge, "export_share_report");
    expect(write.args.path).toBe("/tmp/out.xlsx");
    expect((write.args.report as { sheets: { name: string }[] }).sheets.map((s) => s.name)).toEqual(["Shares", "Grid", "Coverage"]);
    write.ok(null);
    await expect(done).resolves.toBeNull();
    expect(toastStore.getState().toasts.map((x) => x.message)).toEqual(["Saved to /tmp/out.xlsx."]);
  });

  it("a cancelled dialog writes and says nothing", async () => {
    const done = exportShareMap(ctx);
    (await nthCall(bridge, "plugin:dialog|save")).ok(null);
    await expect(done).resolves.toBeNull();
    expect(bridge.of("export_share_report")).toHaveLength(0);
    expect(toastStore.getState().toasts).toHaveLength(0);
  });

  it("a failed write comes back as its text", async () => {
    const done = exportShareMap(ctx);
    (await nthCall(bridge, "plugin:dialog|save")).ok("/nope/x.xlsx");
    (await nthCall(bridge, "export_share_report")).fail(commandError("reportWriteFailed", "No such file or directory"));
    await expect(done).resolves.toBe("The report could not be saved: No such file or directory");
  });

  it("looks up the shared groups' members before building", async () => {
    shareMapStore.setState({ map: shareMap([groupRow("Alpha", 4, "r")]) });
    const done = exportShareMap(ctx);
    (await nthCall(bridge, "list_group_members")).ok({ groupId: 4, groupName: "", members: [member("z@x.org", "Zed")], hasNext: false, totalCount: 1 });
    (await nthCall(bridge, "plugin:dialog|save")).ok("/tmp/a.xlsx");
    const write = await nthCall(bridge, "export_share_report");
    const grid = (write.args.report as { sheets: { headers: string[] }[] }).sheets[1];
    expect(grid.headers).toEqual(["Library", "Zed"]);
    write.ok(null);
    await done;
  });
});
