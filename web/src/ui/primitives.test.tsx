import { render, screen } from "@testing-library/react";
import { createRef } from "react";
import { describe, expect, it } from "vitest";
import { Badge } from "./badge";
import { Button } from "./button";
import { Card, CardContent, CardHeader } from "./card";
import { cn } from "./cn";
import { Input, Label, Select } from "./form";
import { IconButton } from "./icon-button";
import { IconTile } from "./icon-tile";
import { StatusPill } from "./status-pill";

describe("cn", () => {
  it.each([
    ["caller padding replaces every earlier padding", ["p-6 pt-0", "p-4"], "p-4"],
    ["padding across replaces left and right", ["pl-2 pr-3 py-1", "px-5"], "py-1 px-5"],
    ["a size replaces width and height", ["w-4 h-4 text-red-500", "size-6"], "text-red-500 size-6"],
    ["a text size drops an earlier line height", ["leading-none text-xs", ""], "text-xs"],
    ["state prefixes conflict only with themselves", ["hover:bg-muted bg-background", "hover:bg-destructive/10"], "bg-background hover:bg-destructive/10"],
    ["a fixed value conflicts like its scale class", ["size-7", "size-[34px]"], "size-[34px]"],
    ["maps, lists and empty values", [{ "font-bold": true, italic: false }, ["mt-1", undefined, null, false, "mt-2"]], "font-bold mt-2"],
  ])("%s", (_label, args, expected) => {
    expect(cn(...(args as Parameters<typeof cn>))).toBe(expected);
  });
});

describe("primitives", () => {
  it("forward refs and carry display names", () => {
    const refs = {
      button: createRef<HTMLButtonElement>(),
      card: createRef<HTMLDivElement>(),
      input: createRef<HTMLInputElement>(),
      label: createRef<HTMLLabelElement>(),
      select: createRef<HTMLSelectElement>(),
    };
    render(
      <>
        <Button ref={refs.button}>b</Button>
        <Card ref={refs.card} />
        <Input ref={refs.input} />
        <Label ref={refs.label}>l</Label>
        <Select ref={refs.select} />
      </>,
    );
    expect(refs.button.current).toBeInstanceOf(HTMLButtonElement);
    expect(refs.card.current).toBeInstanceOf(HTMLDivElement);
    expect(refs.input.current).toBeInstanceOf(HTMLInputElement);
    expect(refs.label.current).toBeInstanceOf(HTMLLabelElement);
    expect(refs.select.current).toBeInstanceOf(HTMLSelectElement);
    expect([Button, Card, Input, Label, Select].map((c) => c.displayName)).toEqual([
      "Button",
      "Card",
      "Input",
      "Label",
      "Select",
    ]);
  });

  it("pass extra attributes through", () => {
    render(<Button type="submit" aria-describedby="hint" data-x="1" disabled>Save</Button>);
    const button = screen.getByRole("button", { name: "Save" });
    expect(button).toHaveAttribute("type", "submit");
    expect(button).toHaveAttribute("aria-describedby", "hint");
    expect(button).toHaveAttribute("data-x", "1");
    expect(button).toBeDisabled();
  });

  it("a Button with the caller's padding keeps its colours and height", () => {
    render(<Button className="p-1">Go</Button>);
    const classes = screen.getByRole("button").className.split(" ");
    expect(classes).toEqual(expect.arrayContaining(["p-1", "h-10", "bg-primary", "text-primary-foreground"]));
    expect(classes).not.toContain("px-4");
    expect(classes).not.toContain("py-2");
  });

  it("an IconButton is named by its label, and destructive swaps the hover fill", () => {
    render(
      <>
        <IconButton label="Edit">e</IconButton>
        <IconButton label="Delete" destructive>
          d
        </IconButton>
      </>,
    );
    const edit = screen.getByRole("button", { name: "Edit" });
    const del = screen.getByRole("button", { name: "Delete" });
    expect(edit).toHaveAttribute("title", "Edit");
    expect(edit.className).toContain("hover:bg-muted");
    expect(del.className).toContain("hover:bg-destructive/10");
    expect(del.className).toContain("text-destructive");
    expect(del.className).not.toContain("hover:bg-muted");
    expect(del).toHaveAttribute("type", "button");
  });

  it("CardContent loses both default paddings to the caller's", () => {
    render(
      <Card>
        <CardHeader>h</CardHeader>
        <CardContent className="p-4" data-testid="content">
          c
        </CardContent>
      </Card>,
    );
    expect(screen.getByTestId("content").className).toBe("p-4");
  });

  it("StatusPill shows a dot unless told not to; pulse animates the dot", () => {
    const { rerender } = render(
      <StatusPill status="active" pulse title="state">
        Connected
      </StatusPill>,
    );
    const pill = screen.getByTitle("state");
    expect(pill.className).toContain("text-status-active");
    expect(screen.getByTestId("status-dot").className).toContain("animate-pulse-live");
    rerender(
      <StatusPill status="offline" showDot={false} title="state">
        Inactive
      </StatusPill>,
    );
    expect(screen.queryByTestId("status-dot")).toBeNull();
    expect(screen.getByTitle("state").textContent).toBe("Inactive");
  });

  it("an IconTile given the brand pair loses its palette colours but keeps its size", () => {
    render(
      <IconTile variant="users" size="sm" data-testid="tile" className="bg-brand-corporate-soft text-brand-corporate">
        i
      </IconTile>,
    );
    const classes = screen.getByTestId("tile").className.split(" ");
    expect(classes).toEqual(expect.arrayContaining(["size-[34px]", "bg-brand-corporate-soft", "text-brand-corporate"]));
    expect(classes).not.toContain("bg-[#dbeafe]");
    expect(classes).not.toContain("text-[#2563eb]");
  });

  it("Badge variants", () => {
    render(<Badge variant="outline">Owner</Badge>);
    expect(screen.getByText("Owner").className).toContain("border-border");
  });
});
