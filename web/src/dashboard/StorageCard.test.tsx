import { render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { StorageCard } from "./StorageCard";

describe("StorageCard", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
  });

  it.each([
    { used: null, capacity: 1e12 },
    { used: 5e11, capacity: null },
    { used: 5e11, capacity: 0 },
    { used: 5e11, capacity: -1 },
  ])("without a usable capacity or figure ($used of $capacity) asks for a capacity", ({ used, capacity }) => {
    render(<StorageCard usedBytes={used} capacityBytes={capacity} />);
    expect(screen.getByText("Set a capacity to see how full the disk is.")).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("shows the used figure, or — while unknown", () => {
    const { unmount } = render(<StorageCard usedBytes={null} capacityBytes={null} />);
    expect(screen.getByText("—")).toBeInTheDocument();
    unmount();
    render(<StorageCard usedBytes={1_500_000_000} capacityBytes={null} />);
    expect(screen.getByText("1.5 GB")).toBeInTheDocument();
  });

  it("fills the bar to the share of the capacity", () => {
    const { container } = render(<StorageCard usedBytes={250_000_000_000} capacityBytes={1_000_000_000_000} />);
    const bar = screen.getByRole("progressbar", { name: "Storage" });
    expect(bar).toHaveAttribute("aria-valuenow", "25");
    const fill = container.querySelector<HTMLElement>("[data-part=fill]")!;
    expect(fill.style.width).toBe("25%");
    expect(fill).toHaveAttribute("data-over", "false");
    expect(screen.getByText("25% · of 1,000 GB (configured)")).toBeInTheDocument();
  });

  it("over the capacity: a full bar in the error colour and the over-capacity note", () => {
    const { container } = render(<StorageCard usedBytes={1.5e12} capacityBytes={1e12} />);
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "150");
    const fill = container.querySelector<HTMLElement>("[data-part=fill]")!;
    expect(fill.style.width).toBe("100%");
    expect(fill).toHaveAttribute("data-over", "true");
    expect(fill.className).toContain("bg-status-error");
    expect(screen.getByText("Over the configured capacity (150%)")).toBeInTheDocument();
  });
});
