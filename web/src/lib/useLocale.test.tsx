import { act, render, screen } from "@testing-library/react";
import i18next from "i18next";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it } from "vitest";
import { i18n } from "../i18n/instance";
import { useLocale } from "./useLocale";

function ShowLocale() {
  return <span data-testid="locale">{useLocale()}</span>;
}

describe("useLocale", () => {
  it("is en before any language has been resolved", () => {
    const uninitialised = i18next.createInstance();
    render(
      <I18nextProvider i18n={uninitialised}>
        <ShowLocale />
      </I18nextProvider>,
    );
    expect(screen.getByTestId("locale")).toHaveTextContent("en");
  });

  it("follows a language change", async () => {
    await i18n.changeLanguage("en");
    render(<ShowLocale />);
    await act(async () => void (await i18n.changeLanguage("ro")));
    expect(screen.getByTestId("locale")).toHaveTextContent("ro");
    await act(async () => void (await i18n.changeLanguage("en")));
  });
});
