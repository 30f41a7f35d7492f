import { describe, expect, it } from "vitest";
import { createI18n } from "../i18n/setup";
import { en, hu, ro } from "../i18n/locales";

const memory = () => {
  let stored: string | null = null;
  return { read: () => stored, write: (v: string) => void (stored = v) };
};

describe("groups texts", () => {
  it("hold the 84 keys in every language", () => {
    expect(Object.keys(en.groups)).toHaveLength(84);
    expect(Object.keys(hu.groups).sort()).toEqual(Object.keys(en.groups).sort());
    expect(Object.keys(ro.groups).sort()).toEqual(Object.keys(en.groups).sort());
  });

  it.each([
    ["groups.deleteWarning", "This deletes the group and its libraries. This cannot be undone.", "Ez törli a csoportot ÉS a könyvtárait. A művelet nem vonható vissza.", "Aceasta șterge grupul ȘI bibliotecile sale. Acțiunea nu poate fi anulată."],
    ["groups.createdUnknown", "— not known", "— nem ismert", "— necunoscut"],
    ["groups.pickerNoMatch", "No user matches “{{query}}”.", "Nincs találat erre: „{{query}}”.", "Niciun utilizator nu corespunde cu „{{query}}”."],
    ["groups.addSelected_other", "Add {{count}} members", "{{count}} tag hozzáadása", "Adaugă {{count}} de membri"],
    ["shares.permissionUnknown", "The server's own permission: {{code}}", "A szerver saját jogosultsága: {{code}}", "Permisiunea proprie a serverului: {{code}}"],
  ])("%s", (key, e, h, r) => {
    const [group, name] = key.split(".");
    expect([en[group][name], hu[group][name], ro[group][name]]).toEqual([e, h, r]);
  });

  it.each([
    ["en", 2, "2 members"],
    ["ro", 2, "2 membri"],
    ["ro", 20, "20 de membri"],
    ["ro", 1, "1 membru"],
    ["hu", 5, "5 tag"],
  ])("%s picks the plural form for %i", async (lng, count, want) => {
    const i18n = createI18n(memory(), null);
    await i18n.changeLanguage(lng);
    expect(i18n.t("groups.memberCount", { count })).toBe(want);
  });
});
