import { beforeAll, describe, expect, it } from "vitest";
import { describeError } from "./describeError";
import { createI18n } from "./setup";
import { choiceStore } from "./storage";

const i18n = createI18n(choiceStore(() => null), null);

describe("describeError", () => {
  beforeAll(async () => {
    await i18n.changeLanguage("en");
  });

  it.each<[string, unknown, string]>([
    [
      "a record with a detail",
      { code: "network", message: "a szerver nem érhető el: timeout", detail: "timeout" },
      "The server could not be reached: timeout",
    ],
    ["a record with a null detail", { code: "network", message: "m", detail: null }, "The server could not be reached: "],
    ["a record without a detail", { code: "network", message: "m" }, "The server could not be reached: "],
    ["a record whose text has no detail", { code: "emptyAddress", message: "üres cím", detail: "ignored" }, "The server address cannot be empty."],
    ["an unknown code", { code: "brandNew", message: "valami új hiba", detail: "d" }, "valami új hiba"],
    ["the shell's plain text", "Command List_profiles not found", "Command List_profiles not found"],
    ["a code without a text message", { code: "network", message: 5 }, "[object Object]"],
    ["a code without any message", { code: "network" }, "[object Object]"],
    ["null", null, "null"],
    ["an Error", new Error("boom"), "Error: boom"],
  ])("%s", (_label, value, expected) => {
    expect(describeError(value, i18n)).toBe(expected);
  });

  it("follows the current language, but an unknown code stays Hungarian", async () => {
    await i18n.changeLanguage("ro");
    expect(describeError({ code: "invalidCredentials", message: "hibás felhasználónév vagy jelszó" }, i18n)).toBe(
      "Nume de utilizator sau parolă incorectă.",
    );
    expect(describeError({ code: "brandNew", message: "valami új hiba" }, i18n)).toBe("valami új hiba");
    await i18n.changeLanguage("en");
  });

  it("does not read placeholders out of the detail", () => {
    expect(describeError({ code: "network", message: "m", detail: "{{detail}} {{x}}" }, i18n)).toBe(
      "The server could not be reached: {{detail}} {{x}}",
    );
  });

  it("never throws, even for values that cannot be turned into text", () => {
    expect(describeError(Object.create(null), i18n)).toBe("");
  });
});
