import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "./instance";
import { LANGUAGE_STORAGE_KEY } from "./languages";
import { LanguageSwitch } from "./LanguageSwitch";

describe("LanguageSwitch", () => {
  afterEach(async () => {
    await act(async () => void (await i18n.changeLanguage("en")));
  });

  it("offers the three languages and marks only the current one pressed", async () => {
    await act(async () => void (await i18n.changeLanguage("en")));
    render(<LanguageSwitch className="ml-2" />);
    const group = screen.getByRole("group", { name: "Language" });
    expect(group.className).toContain("ml-2");
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(["EN — English", "HU — Magyar", "RO — Română"]);
    expect(buttons.map((b) => b.getAttribute("title"))).toEqual(["English", "Magyar", "Română"]);
    expect(buttons.map((b) => b.getAttribute("aria-pressed"))).toEqual(["true", "false", "false"]);
    expect(buttons.every((b) => b.getAttribute("type") === "button")).toBe(true);
  });

  it("switches live, stores the choice and updates lang", async () => {
    const user = userEvent.setup();
    render(<LanguageSwitch />);
    await user.click(screen.getByRole("button", { name: /Română/ }));
    expect(screen.getByRole("group", { name: "Limbă" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Română/ })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: /English/ })).toHaveAttribute("aria-pressed", "false");
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("ro");
    expect(document.documentElement.lang).toBe("ro");
  });

  it("sets the language again when the current one is clicked", async () => {
    const user = userEvent.setup();
    render(<LanguageSwitch />);
    localStorage.setItem(LANGUAGE_STORAGE_KEY, "garbage");
    await user.click(screen.getByRole("button", { name: /English/ }));
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("en");
  });
});
