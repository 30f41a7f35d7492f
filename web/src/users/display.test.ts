import { describe, expect, it } from "vitest";
import {
  AVATAR_TINTS,
  avatarTint,
  avatarTintIndex,
  displayAddress,
  groupIdentity,
  initialsOf,
  isSelfAccount,
  ownerIdentity,
  parseQuotaMb,
  quotaMbText,
} from "./display";

describe("displayAddress", () => {
  it.each([
    ["contact@x.org", "login@x.org", "contact@x.org"],
    ["  contact@x.org ", "login@x.org", "contact@x.org"],
    ["   ", "  login@x.org  ", "login@x.org"],
    ["", "login@x.org", "login@x.org"],
    [null, " login@x.org", "login@x.org"],
    [undefined, "login@x.org", "login@x.org"],
  ])("(%j, %j) → %j", (contact, email, expected) => {
    expect(displayAddress(contact, email)).toBe(expected);
  });
});

describe("initialsOf", () => {
  it.each([
    ["  jane  q  doe ", "x", "JQ"],
    ["jane", "x", "J"],
    ["", "  bob", "B"],
    ["   ", "bob", "B"],
    ["", "", "?"],
    ["", "   ", "?"],
    [null, null, "?"],
    // Unicode white space separates words too (no-break space, ideographic space).
    ["ádám\u00a0éva", "x", "ÁÉ"],
    ["ádám\u3000éva", "x", "ÁÉ"],
    ["zoë", "x", "Z"],
  ])("(%j, %j) → %j", (name, fallback, expected) => {
    expect(initialsOf(name, fallback)).toBe(expected);
  });

  it("takes the first UTF-16 code unit, not the first code point", () => {
    expect(initialsOf("😀 smile", "x")).toBe("\ud83dS");
  });
});

describe("avatarTint", () => {
  it.each([
    ["", 1],
    ["a", 0],
    ["abc", 5],
  ])("%j → pair %i", (text, index) => {
    expect(avatarTintIndex(text)).toBe(index);
    expect(avatarTint(text)).toBe(AVATAR_TINTS[index]);
  });

  it("always lands inside the palette", () => {
    for (const text of ["1", "42", "jane@example.com", "ő", "\u{1F600}", "x".repeat(500)]) {
      const i = avatarTintIndex(text);
      expect(i).toBeGreaterThanOrEqual(0);
      expect(i).toBeLessThan(6);
      expect(Number.isInteger(i)).toBe(true);
    }
  });
});

describe("identities", () => {
  it("a group without a name shows its id and the id's first digit", () => {
    expect(groupIdentity({ id: 42, name: "" })).toEqual({
      kind: "group",
      label: "42",
      monogram: "4",
      tint: avatarTint("42"),
    });
    expect(groupIdentity({ id: 7, name: "sales team" })).toMatchObject({ label: "sales team", monogram: "ST" });
  });

  it("an owner falls back to the login address", () => {
    expect(ownerIdentity({ owner: "bob@x.org", ownerName: "" })).toEqual({
      kind: "user",
      label: "bob@x.org",
      monogram: "B",
      tint: avatarTint("bob@x.org"),
    });
    expect(ownerIdentity({ owner: "bob@x.org", ownerName: "Bob Smith" })).toMatchObject({ label: "Bob Smith", monogram: "BS" });
  });
});

describe("isSelfAccount", () => {
  it.each([
    [" Admin@X.org ", "admin@x.org", true],
    ["admin@x.org", " ADMIN@x.org", true],
    ["admin@x.org", "other@x.org", false],
    ["", "", false],
    ["  ", "  ", false],
    [null, "admin@x.org", false],
  ])("(%j, %j) → %s", (canonical, email, expected) => {
    expect(isSelfAccount(canonical, email)).toBe(expected);
  });
});

describe("parseQuotaMb", () => {
  it.each([
    ["", { ok: true, empty: true }],
    ["   ", { ok: true, empty: true }],
    ["0", { ok: true, empty: false, mb: 0 }],
    [" 1000 ", { ok: true, empty: false, mb: 1000 }],
    ["007", { ok: true, empty: false, mb: 7 }],
    ["9007199254740991", { ok: true, empty: false, mb: 9007199254740991 }],
  ])("accepts %j", (text, expected) => {
    expect(parseQuotaMb(text)).toEqual(expected);
  });

  it.each(["1.5", "-1", "+1", "1e3", "10 MB", "1 000", "0x10", "١٢", "9007199254740992", "99999999999999999999"])(
    "refuses %j",
    (text) => {
      expect(parseQuotaMb(text)).toEqual({ ok: false });
    },
  );
});

describe("quotaMbText", () => {
  it.each([
    [1_000_000_000, "1000"],
    [1_500_000, "2"],
    [1_048_576, "1"],
    [0, ""],
    [-2, ""],
    [null, ""],
    [undefined, ""],
  ])("%j bytes → %j", (bytes, expected) => {
    expect(quotaMbText(bytes)).toBe(expected);
  });
});
