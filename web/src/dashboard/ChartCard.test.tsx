import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { ChartCard } from "./ChartCard";
import { LineChart } from "./LineChart";
import { StackedBarChart } from "./StackedBarChart";

const table = { head: ["Date", "Value"], rows: [["2026-12-01", "5"]] };

function card(props: { error?: string | null; isEmpty?: boolean; legend?: Array<{ label: string; color: string }> }) {
  return render(
    <ChartCard title="Active users" error={props.error ?? null} isEmpty={props.isEmpty ?? false} table={table} legend={props.legend}>
      <div data-testid="chart" />
    </ChartCard>,
  );
}

describe("ChartCard", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
  });

  it.each([
    { name: "error over everything", error: "Server said no", isEmpty: true, shows: "Server said no", toggle: false },
    { name: "error even with data", error: "Server said no", isEmpty: false, shows: "Server said no", toggle: false },
    { name: "empty", error: null, isEmpty: true, shows: "No data for this period.", toggle: false },
    { name: "chart", error: null, isEmpty: false, shows: null, toggle: true },
  ])("precedence: $name", ({ error, isEmpty, shows, toggle }) => {
    card({ error, isEmpty });
    if (shows) expect(screen.getByText(shows)).toBeInTheDocument();
    expect(screen.queryByTestId("chart") !== null).toBe(shows === null);
    expect(screen.queryByRole("button", { name: "Table" }) !== null).toBe(toggle);
  });

  it("switches between the chart and its table", async () => {
    card({});
    await userEvent.click(screen.getByRole("button", { name: "Table" }));
    // The table scrolls, so keyboard users must be able to reach it.
    expect(screen.getByRole("region", { name: "Active users: table" })).toHaveAttribute("tabindex", "0");
    expect(screen.queryByTestId("chart")).toBeNull();
    const rows = screen.getAllByRole("row");
    expect(within(rows[0]).getAllByRole("columnheader").map((c) => c.textContent)).toEqual(["Date", "Value"]);
    expect(within(rows[1]).getAllByRole("cell").map((c) => c.textContent)).toEqual(["2026-12-01", "5"]);
    await userEvent.click(screen.getByRole("button", { name: "Chart" }));
    expect(screen.getByTestId("chart")).toBeInTheDocument();
  });

  it("shows the legend only with more than one entry", () => {
    const { container, unmount } = card({ legend: [{ label: "Added", color: "red" }] });
    expect(container.querySelector("[data-part=legend]")).toBeNull();
    unmount();
    card({
      legend: [
        { label: "Added", color: "red" },
        { label: "Deleted", color: "blue" },
      ],
    });
    expect(screen.getByText("Added")).toBeInTheDocument();
    expect(screen.getByText("Deleted")).toBeInTheDocument();
  });
});

describe("charts", () => {
  it("line chart: labelled drawing, fill, ticks and a tooltip on hover", async () => {
    const { container } = render(
      <LineChart labels={["2026-12-01", "2026-12-02", "2026-12-03"]} values={[0, 87, 45]} color="red" fill formatValue={(v) => `${v}u`} />,
    );
    const svg = screen.getByRole("img", { name: "2026-12-01 – 2026-12-03" });
    expect(svg).toHaveAttribute("viewBox", "0 0 600 150");
    expect(svg).toHaveAttribute("preserveAspectRatio", "none");
    expect(container.querySelector("[data-part=line]")).toHaveAttribute("d", "M 0.00 150.00 L 300.00 5.00 L 600.00 75.00");
    expect(container.querySelector("[data-part=area]")).toHaveAttribute("fill-opacity", "0.12");
    expect([...container.querySelectorAll("[data-part=axis] span")].map((s) => s.textContent)).toEqual(["90u", "45u", "0u"]);
    const hits = container.querySelectorAll("[data-part=hit]");
    expect(hits).toHaveLength(3);
    expect(hits[1]).toHaveAttribute("width", "200");
    await userEvent.hover(hits[1]);
    expect(screen.getByRole("tooltip")).toHaveTextContent("2026-12-0287u");
    expect(container.querySelector("circle")).toHaveAttribute("r", "5");
    await userEvent.unhover(hits[1]);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("line chart without values has an empty path, no area and an empty label", () => {
    const { container } = render(<LineChart labels={[]} values={[]} color="red" fill formatValue={String} />);
    expect(screen.getByRole("img")).toHaveAttribute("aria-label", "");
    expect(container.querySelector("[data-part=line]")).toHaveAttribute("d", "");
    expect(container.querySelector("[data-part=area]")).toBeNull();
  });

  it("bar chart: dims other days while one is marked and lists every series in the tooltip", async () => {
    const { container } = render(
      <StackedBarChart
        labels={["d1", "d2"]}
        series={[
          { label: "Up", color: "red", values: [10, 0] },
          { label: "Down", color: "blue", values: [0, 10] },
        ]}
        formatValue={(v) => `${v}B`}
        extraTooltip={(i) => `extra ${i}`}
      />,
    );
    const segments = container.querySelectorAll("[data-part=segment]");
    expect(segments).toHaveLength(2);
    expect(segments[1]).toHaveAttribute("height", "148");
    await userEvent.hover(container.querySelectorAll("[data-part=hit]")[0]);
    expect(segments[0]).toHaveAttribute("opacity", "1");
    expect(segments[1]).toHaveAttribute("opacity", "0.45");
    const tip = screen.getByRole("tooltip");
    expect(tip).toHaveTextContent("d1");
    expect(tip).toHaveTextContent("Up10B");
    expect(tip).toHaveTextContent("Down0B");
    expect(tip).toHaveTextContent("extra 0");
    // 3.5rem + 25% − 0.875rem, as the browser normalises it.
    expect(tip.style.left).toBe("calc(25% + 2.625rem)");
  });
});
