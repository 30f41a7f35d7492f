import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProgressBar } from "./progress-bar";

describe("ProgressBar", () => {
  it.each([
    [42.4, "42", "42%"],
    [150, "100", "100%"],
    [-3, "0", "0%"],
  ])("clamps and rounds %s", (percent, now, text) => {
    render(<ProgressBar percent={percent} label="Scanning" detail="3/7" />);
    const bar = screen.getByRole("progressbar", { name: "Scanning" });
    expect(bar).toHaveAttribute("aria-valuenow", now);
    expect(bar).toHaveAttribute("aria-valuemin", "0");
    expect(bar).toHaveAttribute("aria-valuemax", "100");
    expect(screen.getByText(new RegExp(`3/7 · ${text}`))).toBeInTheDocument();
    expect((bar.firstChild as HTMLElement).style.width).toBe(`${now}%`);
  });

  it("without a percentage pulses at full width and announces no value", () => {
    render(<ProgressBar percent={null} label="Scanning" />);
    const bar = screen.getByRole("progressbar", { name: "Scanning" });
    expect(bar).not.toHaveAttribute("aria-valuenow");
    expect(bar.firstChild).toHaveClass("animate-pulse");
    expect((bar.firstChild as HTMLElement).style.width).toBe("100%");
    expect(screen.queryByText(/%/)).not.toBeInTheDocument();
  });
});
