import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { nthCall } from "../users/fixtures";
import { seriesReply } from "./fixtures";
import { StatisticsSection } from "./StatisticsSection";

function card(title: RegExp | string): HTMLElement {
  const heading = screen.getByRole("heading", { name: title });
  return heading.closest("[data-chart-card]") as HTMLElement;
}

describe("StatisticsSection", () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge();
  });
  afterEach(() => {
    delete window.__PALVORIA_IPC__;
  });

  it("loads the initial range and draws the four cards", async () => {
    render(<StatisticsSection initialRangeDays={90} />);
    const call = await nthCall(bridge, "dashboard_series");
    expect(call.args).toEqual({ rangeDays: 90 });
    expect(screen.getByRole("button", { name: "90 days" })).toHaveAttribute("aria-pressed", "true");
    call.ok(seriesReply(3));
    await screen.findByRole("heading", { name: "File operations · Reads: 30" });
    expect(within(card("Storage growth")).getByRole("img", { name: "2026-12-01 – 2026-12-03" })).toBeInTheDocument();
    expect(within(card("Active users")).getByRole("img")).toBeInTheDocument();
    expect(within(card("Traffic")).getByText("Upload")).toBeInTheDocument();
    expect(bridge.of("set_profile_stats_range")).toHaveLength(0);
  });

  it("picking a range saves it without waiting and loads its series; a late reply of the old range is dropped", async () => {
    render(<StatisticsSection initialRangeDays={30} />);
    const first = await nthCall(bridge, "dashboard_series");
    await userEvent.click(screen.getByRole("button", { name: "7 days" }));
    const save = await nthCall(bridge, "set_profile_stats_range");
    expect(save.args).toEqual({ days: 7 });
    const second = await nthCall(bridge, "dashboard_series", 2);
    expect(second.args).toEqual({ rangeDays: 7 });
    second.ok(seriesReply(7, 2));
    await screen.findAllByRole("img", { name: "2026-12-01 – 2026-12-07" });
    first.ok(seriesReply(30, 1));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByRole("img", { name: "2026-12-01 – 2026-12-30" })).toBeNull();
    expect(screen.getAllByRole("img", { name: "2026-12-01 – 2026-12-07" })).toHaveLength(4);
    // Once the save has settled as a success, no note is shown.
    save.ok(null);
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(screen.queryByText(/could not be saved/)).toBeNull();
    expect(screen.getByRole("button", { name: "7 days" })).toHaveAttribute("aria-pressed", "true");
  });

  it("a failed save shows only its note and the new range's data still shows", async () => {
    render(<StatisticsSection initialRangeDays={30} />);
    (await nthCall(bridge, "dashboard_series")).ok(seriesReply(30));
    await userEvent.click(screen.getByRole("button", { name: "90 days" }));
    (await nthCall(bridge, "set_profile_stats_range")).fail({ code: "databaseError", message: "adatbázis hiba", detail: "disk I/O" });
    (await nthCall(bridge, "dashboard_series", 2)).ok(seriesReply(90));
    expect(await screen.findByText("The range choice could not be saved — it will reset next time.")).toBeInTheDocument();
    expect(screen.queryByText(/disk I\/O/)).toBeNull();
    expect(await screen.findAllByRole("img", { name: "2026-12-01 – 2026-12-90" })).toHaveLength(4);
    expect(screen.getByRole("button", { name: "90 days" })).toHaveAttribute("aria-pressed", "true");
  });

  it("follows the profile's range until one is picked, then keeps the pick", async () => {
    const { rerender } = render(<StatisticsSection initialRangeDays={30} />);
    await nthCall(bridge, "dashboard_series");
    rerender(<StatisticsSection initialRangeDays={90} />);
    expect((await nthCall(bridge, "dashboard_series", 2)).args).toEqual({ rangeDays: 90 });
    await userEvent.click(screen.getByRole("button", { name: "7 days" }));
    await nthCall(bridge, "dashboard_series", 3);
    rerender(<StatisticsSection initialRangeDays={30} />);
    await new Promise((r) => setTimeout(r, 50));
    expect(bridge.of("dashboard_series")).toHaveLength(3);
    expect(screen.getByRole("button", { name: "7 days" })).toHaveAttribute("aria-pressed", "true");
  });

  it("per-series errors: translated when known, the code otherwise; the others still draw", async () => {
    render(<StatisticsSection initialRangeDays={30} />);
    const reply = seriesReply(3);
    reply.storage = { data: null, error: "unexpectedResponse" };
    reply.traffic = { data: null, error: "somethingNew" };
    (await nthCall(bridge, "dashboard_series")).ok(reply);
    await screen.findByText("somethingNew");
    const storage = card("Storage growth");
    expect(storage.textContent).toContain(i18n.t("errors.unexpectedResponse", { detail: "" }));
    expect(within(storage).queryByRole("button", { name: "Table" })).toBeNull();
    expect(within(card("Active users")).getByRole("img")).toBeInTheDocument();
  });

  it("a failed call shows the alert and leaves every card empty", async () => {
    render(<StatisticsSection initialRangeDays={30} />);
    (await nthCall(bridge, "dashboard_series")).fail({ code: "notConnectedToServer", message: "nincs kapcsolat", detail: null });
    const alert = await screen.findByRole("alert");
    expect(alert.textContent!.startsWith("The statistics could not be loaded. ")).toBe(true);
    expect(screen.getAllByText("No data for this period.")).toHaveLength(4);
  });

  it("all-zero series are empty, yet the file operations title still sums the reads", async () => {
    render(<StatisticsSection initialRangeDays={30} />);
    const reply = seriesReply(2);
    reply.storage.data = reply.storage.data!.map((r) => ({ ...r, totalStorage: 0 }));
    reply.fileOperations.data = reply.fileOperations.data!.map((r) => ({ ...r, added: 0, modified: 0, deleted: 0, visited: 1500 }));
    reply.traffic.data = [{ datetime: "2026-12-01", webUp: 1, syncUp: 2, linkUp: 3, webDown: 0, syncDown: 0, linkDown: 0 }];
    (await nthCall(bridge, "dashboard_series")).ok(reply);
    const ops = await screen.findByRole("heading", { name: "File operations · Reads: 3,000" });
    expect(within(ops.closest("[data-chart-card]") as HTMLElement).getByText("No data for this period.")).toBeInTheDocument();
    expect(within(card("Storage growth")).getByText("No data for this period.")).toBeInTheDocument();
    // Traffic: one upload bar of 6 bytes, no download segment.
    const traffic = card("Traffic");
    const segments = traffic.querySelectorAll("[data-part=segment]");
    expect(segments).toHaveLength(1);
    expect(segments[0]).toHaveAttribute("data-series", "0");
    await userEvent.click(within(traffic).getByRole("button", { name: "Table" }));
    const rows = within(traffic).getAllByRole("row");
    expect(within(rows[1]).getAllByRole("cell").map((c) => c.textContent)).toEqual(["2026-12-01", "6 B", "0 B"]);
  });

  it("the traffic tooltip adds the web, sync and link line", async () => {
    render(<StatisticsSection initialRangeDays={30} />);
    (await nthCall(bridge, "dashboard_series")).ok(seriesReply(1));
    await waitFor(() => expect(card("Traffic").querySelector("[data-part=hit]")).not.toBeNull());
    await userEvent.hover(card("Traffic").querySelector("[data-part=hit]")!);
    expect(screen.getByRole("tooltip")).toHaveTextContent("web 3 KB · sync 700 B · link 50 B");
  });
});
