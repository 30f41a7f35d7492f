import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Profiler } from "react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import { commandError, groupRow, member, shareMap, userRow } from "./fixtures";
import { SharesView } from "./SharesView";
import { shareMapStore } from "./shareMapStore";
import { SCROLL_SETTLE_MS } from "./VirtualRows";

// Counts the table's renders: every render of the table asks for its rows.
const tableRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock("./VirtualRows", async (importOriginal) => {
  const real = await importOriginal<typeof import("./VirtualRows")>();
  return {
    ...real,
    useVirtualRows: (...args: Parameters<typeof real.useVirtualRows>) => {
      tableRenders.count += 1;
      return real.useVirtualRows(...args);
    },
  };
});

let bridge: FakeBridge;
beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge();
  shareMapStore.getState().reset();
});
afterEach(() => {
  delete window.__PALVORIA_IPC__;
});

describe("ShareMapView", () => {
  it("shows the build's progress from before the first phase to the map", async () => {
    render(<SharesView />);
    expect(screen.getByText(/two requests per library/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Load the map" }));
    expect(screen.getByRole("button", { name: "Load the map" })).toBeDisabled();
    const bar = screen.getByRole("progressbar", { name: "Fetching the library list" });
    expect(bar).not.toHaveAttribute("aria-valuenow");
    const call = await nthCall(bridge, "list_share_map");
    act(() => call.push(call.args.onProgress, { event: "phase", data: { key: "shareMap.libraries", total: null } }));
    act(() => call.push(call.args.onProgress, { event: "advance", data: { done: 2 } }));
    expect(screen.getByText("So far, 2")).toBeInTheDocument();
    act(() => call.push(call.args.onProgress, { event: "phase", data: { key: "shareMap.shares", total: 0 } }));
    expect(screen.getByText("0/0")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).not.toHaveAttribute("aria-valuenow");
    act(() => call.push(call.args.onProgress, { event: "phase", data: { key: "shareMap.shares", total: 40 } }));
    act(() => call.push(call.args.onProgress, { event: "advance", data: { done: 12 } }));
    expect(screen.getByRole("progressbar", { name: "Reading shares" })).toHaveAttribute("aria-valuenow", "30");
    expect(screen.getByText("12/40 · 30%")).toBeInTheDocument();
    act(() => call.ok(shareMap([userRow("Alpha", "ann@x.org", "r"), groupRow("Alpha", 3, "rw", "Ops")], { librariesScanned: 1234 })));
    expect(await screen.findByRole("button", { name: "Export (.xlsx)" })).toBeEnabled();
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();
    expect(screen.getByText("1,234")).toBeInTheDocument();
    expect(screen.getByText(/^Refreshed · /)).toBeInTheDocument();
    expect(document.querySelectorAll("[data-map-row]")).toHaveLength(2);
  });

  it("redraws only the progress card on each tick while a new map loads", async () => {
    shareMapStore.setState({ map: shareMap([userRow("Alpha", "ann@x.org", "r"), userRow("Beta", "bob@x.org", "rw")]) });
    render(<SharesView />);
    await userEvent.click(screen.getByRole("button", { name: "Load the map" }));
    const call = await nthCall(bridge, "list_share_map");
    act(() => call.push(call.args.onProgress, { event: "phase", data: { key: "shareMap.shares", total: 40 } }));
    tableRenders.count = 0;
    for (let done = 1; done <= 30; done += 1) {
      act(() => call.push(call.args.onProgress, { event: "advance", data: { done } }));
    }
    expect(screen.getByText("30/40 · 75%")).toBeInTheDocument();
    // The previous map stays below the card, drawn as it was.
    expect(document.querySelectorAll("[data-map-row]")).toHaveLength(2);
    expect(tableRenders.count).toBe(0);
    act(() => call.ok(shareMap([userRow("Gamma", "cy@x.org", "r")])));
    await waitFor(() => expect(document.querySelectorAll("[data-map-row]")).toHaveLength(1));
    expect(tableRenders.count).toBeGreaterThan(0);
  });

  it("lists at most 20 failures and counts distinct libraries", async () => {
    const failures = Array.from({ length: 25 }, (_, i) => ({
      repoId: `r${Math.floor(i / 3)}`,
      repoName: `Lib ${Math.floor(i / 3)}`,
      shareType: (i % 2 === 0 ? "user" : "group") as "user" | "group",
      error: commandError("network", "down"),
    }));
    shareMapStore.setState({ map: shareMap([], { failures }), loadedAt: "2025-01-01T00:00:00.000Z" });
    render(<SharesView />);
    expect(screen.getByText("Could not read the shares of 9 libraries:")).toBeInTheDocument();
    const block = screen.getByText("Could not read the shares of 9 libraries:").closest("[role=alert]") as HTMLElement;
    expect(within(block).getAllByRole("listitem")).toHaveLength(20);
    expect(within(block).getAllByRole("listitem")[0]).toHaveTextContent("Lib 0 — personal shares (The server could not be reached: down)");
    expect(within(block).getByText("… and 5 more.")).toBeInTheDocument();
    expect(screen.getByText(/· 9 libraries unmeasured/)).toBeInTheDocument();
    expect(screen.getByText("No shares were found, but some libraries could not be read.")).toBeInTheDocument();
  });

  it("filters, sorts and opens group rows with the resolved members", async () => {
    shareMapStore.setState({
      map: shareMap([userRow("Beta", "ann@x.org", "r"), groupRow("Alpha", 3, "rw", "Ops"), userRow("Alpha", "amy@x.org", "admin")], {
        truncated: true,
      }),
      membersByGroup: new Map([[3, { kind: "resolved", members: [member("amy@x.org", "Amy")], truncated: false }]]),
    });
    render(<SharesView />);
    expect(screen.getByText("The library list hit the page limit — the map may be incomplete.")).toBeInTheDocument();
    const keys = () => [...document.querySelectorAll("[data-map-row]")].map((r) => r.getAttribute("data-map-row"));
    expect(keys()).toEqual(["id-Alpha:group:3", "id-Alpha:user:amy@x.org", "id-Beta:user:ann@x.org"]);
    await userEvent.click(screen.getByRole("button", { name: "Library ↑" }));
    expect(keys()).toEqual(["id-Beta:user:ann@x.org", "id-Alpha:group:3", "id-Alpha:user:amy@x.org"]);
    await userEvent.click(screen.getByRole("button", { name: /Show who this group lets in: Ops/ }));
    expect(screen.getByText("also has a direct share (Folder administrator)")).toBeInTheDocument();
    expect(bridge.of("list_group_members")).toHaveLength(0);
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Permission" }), "other");
    expect(screen.getByText("No row matches the filters.")).toBeInTheDocument();
  });

  it("draws an open group's members right beneath it, in either order", async () => {
    shareMapStore.setState({
      map: shareMap([
        groupRow("Beta", 3, "r", "Three"),
        userRow("Alpha", "amy@x.org", "rw"),
        groupRow("Alpha", 1, "r", "One"),
        groupRow("Beta", 2, "r", "Two"),
        userRow("Gamma", "gus@x.org", "r"),
      ]),
      membersByGroup: new Map([
        [1, { kind: "resolved", members: [member("amy@x.org", "Amy")], truncated: false }],
        [3, { kind: "resolved", members: [member("tom@x.org", "Tom")], truncated: false }],
      ]),
    });
    render(<SharesView />);
    const lines = () =>
      [...document.querySelectorAll("[data-testid=share-map-table] tbody tr")].map(
        (tr) => tr.getAttribute("data-map-row") ?? `members of ${tr.getAttribute("data-group-members")}`,
      );
    await userEvent.click(screen.getByRole("button", { name: /Show who this group lets in: Three/ }));
    await userEvent.click(screen.getByRole("button", { name: /Show who this group lets in: One/ }));
    expect(lines()).toEqual([
      "id-Alpha:user:amy@x.org",
      "id-Alpha:group:1",
      "members of 1",
      "id-Beta:group:3",
      "members of 3",
      "id-Beta:group:2",
      "id-Gamma:user:gus@x.org",
    ]);
    // Amy's own share on the same library is found beside her group's.
    expect(screen.getByText("also has a direct share (Read and write)")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Library ↑" }));
    expect(lines()).toEqual([
      "id-Gamma:user:gus@x.org",
      "id-Beta:group:3",
      "members of 3",
      "id-Beta:group:2",
      "id-Alpha:user:amy@x.org",
      "id-Alpha:group:1",
      "members of 1",
    ]);
    await userEvent.click(screen.getByRole("button", { name: /Hide the group's members: Three/ }));
    expect(lines()).toEqual([
      "id-Gamma:user:gus@x.org",
      "id-Beta:group:3",
      "id-Beta:group:2",
      "id-Alpha:user:amy@x.org",
      "id-Alpha:group:1",
      "members of 1",
    ]);
  });

  it("switching to the grid looks up the groups' members", async () => {
    shareMapStore.setState({ map: shareMap([groupRow("Alpha", 3, "rw", "Ops"), userRow("Beta", "bo@x.org", "r")]) });
    render(<SharesView />);
    await userEvent.click(screen.getByRole("button", { name: "Grid" }));
    expect(await screen.findByText("Resolving group members — 0/1")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("The picture is incomplete — unresolved groups: Ops");
    (await nthCall(bridge, "list_group_members")).ok({ groupId: 3, groupName: "Ops", members: [member("cy@x.org", "Cy")], hasNext: false, totalCount: 1 });
    await waitFor(() => expect(screen.queryByText(/Resolving group members/)).not.toBeInTheDocument());
    const grid = screen.getByTestId("access-grid");
    expect(within(grid).getByRole("region", { name: "Access grid: libraries and people" })).toHaveAttribute("tabindex", "0");
    expect(within(grid).getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Library", "bo@x.org", "Cy"]);
    expect(within(grid).getByText("2 people in the grid")).toBeInTheDocument();
    expect(within(grid).getByRole("img", { name: "Via group" })).toBeInTheDocument();
  });

  it("draws only the rows near the visible part of a large map", () => {
    const rows = Array.from({ length: 20000 }, (_, i) => userRow(`Lib ${String(i).padStart(5, "0")}`, `u${i}@x.org`, "r"));
    shareMapStore.setState({ map: shareMap(rows, { librariesScanned: 5000 }) });
    const started = performance.now();
    render(<SharesView />);
    const elapsed = performance.now() - started;
    const table = screen.getByTestId("share-map-table");
    const drawn = document.querySelectorAll("[data-map-row]").length;
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(100);
    expect(Number(table.getAttribute("data-rendered-rows"))).toBe(drawn);
    // The scrolling table takes focus by keyboard under its own name.
    expect(screen.getByRole("region", { name: "Share map: libraries and their shares" })).toBe(table);
    expect(table).toHaveAttribute("tabindex", "0");
    console.info(`share map: 20,000 rows, ${drawn} drawn, first render ${Math.round(elapsed)} ms`);
  });

  it("draws the table once per animation frame while scrolling", () => {
    const rows = Array.from({ length: 2000 }, (_, i) => userRow(`Lib ${String(i).padStart(5, "0")}`, `u${i}@x.org`, "r"));
    shareMapStore.setState({ map: shareMap(rows) });
    const frames: FrameRequestCallback[] = [];
    const raf = vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    const caf = vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
    const runFrame = () => act(() => frames.splice(0).forEach((cb) => cb(performance.now())));
    try {
      let draws = 0;
      render(
        <Profiler id="map" onRender={() => (draws += 1)}>
          <SharesView />
        </Profiler>,
      );
      const table = screen.getByTestId("share-map-table");
      let top = 0;
      Object.defineProperty(table, "scrollTop", { configurable: true, get: () => top, set: (v: number) => (top = v) });
      runFrame();
      const perFrame: number[] = [];
      const firstRows: (string | null | undefined)[] = [];
      for (let frame = 0; frame < 5; frame += 1) {
        draws = 0;
        // A wheel or a dragged scrollbar gives several scroll events per frame.
        for (let event = 0; event < 3; event += 1) {
          top += 400;
          fireEvent.scroll(table);
        }
        runFrame();
        perFrame.push(draws);
        firstRows.push(document.querySelector("[data-map-row]")?.getAttribute("data-map-row"));
      }
      expect(perFrame).toEqual([1, 1, 1, 1, 1]);
      // Each frame drew the rows of its own scroll position.
      expect(new Set(firstRows).size).toBe(5);
    } finally {
      raf.mockRestore();
      caf.mockRestore();
    }
  });

  it("keeps the frame clock running while the table scrolls and stops it once scrolling has settled", () => {
    const rows = Array.from({ length: 500 }, (_, i) => userRow(`Lib ${String(i).padStart(5, "0")}`, `u${i}@x.org`, "r"));
    shareMapStore.setState({ map: shareMap(rows) });
    vi.useFakeTimers();
    try {
      render(<SharesView />);
      const table = screen.getByTestId("share-map-table");
      const clock = within(table).getByTestId("frame-clock");
      expect(clock).not.toHaveAttribute("data-running");
      fireEvent.scroll(table);
      expect(clock).toHaveAttribute("data-running");
      // Each scroll event moves the end of the run on.
      act(() => vi.advanceTimersByTime(SCROLL_SETTLE_MS - 50));
      fireEvent.scroll(table);
      act(() => vi.advanceTimersByTime(SCROLL_SETTLE_MS - 50));
      expect(clock).toHaveAttribute("data-running");
      act(() => vi.advanceTimersByTime(60));
      expect(clock).not.toHaveAttribute("data-running");
      // No timer is left behind to start it again.
      act(() => vi.runOnlyPendingTimers());
      expect(clock).not.toHaveAttribute("data-running");
    } finally {
      vi.useRealTimers();
    }
  });

  it("the links half and back keeps the map", async () => {
    shareMapStore.setState({ map: shareMap([userRow("Alpha", "ann@x.org", "r")]) });
    render(<SharesView />);
    await userEvent.click(screen.getByRole("button", { name: "Links" }));
    expect(shareMapStore.getState().view).toBe("links");
    await nthCall(bridge, "list_links");
    await userEvent.click(screen.getByRole("button", { name: "Sharing map" }));
    expect(document.querySelectorAll("[data-map-row]")).toHaveLength(1);
  });
});
