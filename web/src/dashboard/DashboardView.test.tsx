import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import type { SessionInfo } from "../session/sessionStore";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import { DashboardView } from "./DashboardView";
import type { Device } from "./api";
import { DevicesCard } from "./DevicesCard";
import { device, devicePage, seriesReply, sysInfo } from "./fixtures";

const session: SessionInfo = {
  profileId: "p1",
  profileName: "Head office",
  baseUrl: "https://files.example.com",
  username: "admin@x.org",
  canonicalEmail: "admin@x.org",
  serverVersion: "11.0.5",
  edition: "pro",
  features: ["seafile-pro", "file-search"],
};

const stat = (label: string) => document.querySelector<HTMLElement>(`[data-stat="${label}"]`)!;
const value = (label: string) => stat(label).querySelector("[data-part=value]")!.textContent;

describe("DashboardView", () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge({
      dashboard_series: (c) => c.ok(seriesReply(2)),
      dashboard_devices: (c) => c.ok(devicePage([])),
    });
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("shows the session, then the overview's figures", async () => {
    render(<DashboardView session={session} diskCapacityBytes={1e12} statsRangeDays={30} />);
    expect(value("Version")).toBe("11.0.5");
    expect(value("Edition")).toBe("PRO");
    // While loading: no licence, unknown figures, no devices hint, capacity unset.
    expect(value("License")).toBe("None");
    expect(value("Users")).toBe("—");
    expect(value("Files")).toBe("—");
    expect(stat("Devices").textContent).not.toContain("connected now");
    expect(screen.getByText("Set a capacity to see how full the disk is.")).toBeInTheDocument();

    (await nthCall(bridge, "dashboard_overview")).ok(sysInfo({ usersCount: null, activeUsersCount: 3 }));
    await waitFor(() => expect(value("License")).toBe("Example Ltd."));
    expect(value("Users")).toBe("3 / —");
    expect(value("Libraries")).toBe("300");
    expect(value("Files")).toBe("45,000");
    expect(value("Groups")).toBe("12");
    expect(value("Devices")).toBe("40");
    expect(stat("Devices")).toHaveTextContent("7 connected now");
    expect(screen.getByRole("progressbar", { name: "Storage" })).toHaveAttribute("aria-valuenow", "50");
    expect(screen.getByText("seafile-pro")).toBeInTheDocument();
    expect(screen.getByText("file-search")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Bulk operations log" })).toBeInTheDocument();
    expect(bridge.of("list_bulk_runs")).toHaveLength(1);
    expect(bridge.of("dashboard_overview")).toHaveLength(1);
  });

  it.each([
    [true, "", "—"],
    [false, "Example Ltd.", "None"],
  ])("licence with withLicense %s and licenseTo %j reads %s", async (withLicense, licenseTo, shown) => {
    render(<DashboardView session={session} diskCapacityBytes={null} statsRangeDays={30} />);
    (await nthCall(bridge, "dashboard_overview")).ok(sysInfo({ withLicense, licenseTo }));
    await waitFor(() => expect(value("Libraries")).toBe("300"));
    expect(value("License")).toBe(shown);
  });

  it("a failed overview gives way to an error card with retry; the rest stays", async () => {
    render(<DashboardView session={{ ...session, features: [] }} diskCapacityBytes={null} statsRangeDays={7} />);
    (await nthCall(bridge, "dashboard_overview")).fail({ code: "network", message: "nem érhető el", detail: "timeout" });
    expect(await screen.findByText("Could not load server statistics.")).toBeInTheDocument();
    expect(stat("Users")).toBeNull();
    expect(screen.getByRole("heading", { name: "Statistics" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Devices" })).toBeInTheDocument();
    expect(screen.getByText("The server reported no capabilities.")).toBeInTheDocument();
    expect(bridge.of("dashboard_series")[0].args).toEqual({ rangeDays: 7 });
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.queryByText("Could not load server statistics.")).toBeNull();
    (await nthCall(bridge, "dashboard_overview", 2)).ok(sysInfo());
    await waitFor(() => expect(value("Users")).toBe("97 / 120"));
  });
});

describe("DevicesCard", () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  const prev = () => screen.getByRole("button", { name: "Previous" });
  const next = () => screen.getByRole("button", { name: "Next" });

  it("pages forward and back; Next follows hasNextPage, Previous is off on page 1", async () => {
    render(<DevicesCard />);
    expect(prev()).toBeDisabled();
    expect(next()).toBeDisabled();
    const first = await nthCall(bridge, "dashboard_devices");
    expect(first.args).toEqual({ page: 1 });
    first.ok(devicePage([device(1), device(2, { userName: "", lastAccessed: null })], 1, true));
    const rows = await screen.findAllByRole("row");
    expect(within(rows[1]).getAllByRole("cell").map((c) => c.textContent)).toEqual([
      "dev-1",
      "linux",
      "9.0.4",
      "User 1",
      "2026-12-15",
    ]);
    expect(within(rows[2]).getAllByRole("cell").map((c) => c.textContent)).toEqual([
      "dev-2",
      "linux",
      "9.0.4",
      "user2@example.com",
      "—",
    ]);
    expect(next()).toBeEnabled();
    await userEvent.click(next());
    const second = await nthCall(bridge, "dashboard_devices", 2);
    expect(second.args).toEqual({ page: 2 });
    second.ok(devicePage([device(26)], 2, false));
    await screen.findByText("dev-26");
    expect(next()).toBeDisabled();
    expect(prev()).toBeEnabled();
    await userEvent.click(prev());
    expect((await nthCall(bridge, "dashboard_devices", 3)).args).toEqual({ page: 1 });
  });

  it("drops the reply of a page no longer chosen", async () => {
    render(<DevicesCard />);
    (await nthCall(bridge, "dashboard_devices")).ok(devicePage([device(1)], 1, true));
    await screen.findByText("dev-1");
    await userEvent.click(next());
    const page2 = await nthCall(bridge, "dashboard_devices", 2);
    await userEvent.click(prev());
    const page1 = await nthCall(bridge, "dashboard_devices", 3);
    page1.ok(devicePage([device(1)], 1, true));
    await act(async () => {
      page2.ok(devicePage([device(26)], 2, false));
      await new Promise((r) => setTimeout(r, 50));
    });
    expect(screen.queryByText("dev-26")).toBeNull();
    expect(screen.getByText("dev-1")).toBeInTheDocument();
    expect(next()).toBeEnabled();
  });

  it("a failure shows its text and keeps the last reply for the paging buttons", async () => {
    render(<DevicesCard />);
    (await nthCall(bridge, "dashboard_devices")).ok(devicePage([device(1)], 1, true));
    await screen.findByText("dev-1");
    await userEvent.click(next());
    (await nthCall(bridge, "dashboard_devices", 2)).fail({ code: "unexpectedResponse", message: "váratlan", detail: "HTTP 500: empty" });
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 500: empty");
    expect(next()).toBeEnabled();
    expect(prev()).toBeEnabled();
  });

  it("two devices alike in every shown field (two phones of one user) are two rows, without a key clash", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const phone = (over: Partial<Device>) =>
        device(1, { deviceName: "Phone", platform: "android", clientVersion: "3.0.1", ...over });
      render(<DevicesCard />);
      (await nthCall(bridge, "dashboard_devices")).ok(
        devicePage([phone({ lastAccessed: "2026-12-01T08:00:00+00:00" }), phone({ lastAccessed: "2026-12-02T08:00:00+00:00" })], 1, true),
      );
      await screen.findByText("2026-12-02");
      expect(screen.getAllByRole("row")).toHaveLength(3);
      await userEvent.click(next());
      (await nthCall(bridge, "dashboard_devices", 2)).ok(
        devicePage([phone({ lastAccessed: "2026-12-03T08:00:00+00:00" }), phone({ lastAccessed: null }), device(3)], 2, false),
      );
      await screen.findByText("dev-3");
      const dates = screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell")[4].textContent);
      expect(dates).toEqual(["2026-12-03", "—", "2026-12-15"]);
      const clashes = errors.mock.calls.filter((args) => args.some((a) => typeof a === "string" && a.includes("same key")));
      expect(clashes).toEqual([]);
    } finally {
      errors.mockRestore();
    }
  });

  it("an empty page says so", async () => {
    render(<DevicesCard />);
    (await nthCall(bridge, "dashboard_devices")).ok(devicePage([], 1, false));
    expect(await screen.findByText("No devices on this page.")).toBeInTheDocument();
    expect(prev()).toBeDisabled();
    expect(next()).toBeDisabled();
  });
});
