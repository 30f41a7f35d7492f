import { describe, expect, it, vi } from "vitest";
import { chooseNotes, parseInline, parseNotes, readNotesI18n } from "./notes";

const UNUSABLE_WARNING = "[updates] a notes_i18n jelen van, de egyetlen nyelven sem használható:";

describe("readNotesI18n", () => {
  it.each<[string, unknown]>([
    ["null", null],
    ["a text", "notes"],
    ["a number", 3],
    ["an array", [{ notes_i18n: { en: "x" } }]],
    ["an object without the field", { version: "1.2.1", notes: "x" }],
  ])("gives none silently for %s", (_name, raw) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(readNotesI18n(raw)).toBeNull();
    expect(warn).not.toHaveBeenCalled();
  });

  it("keeps the non-blank text entries untrimmed and drops the rest", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const raw = { notes_i18n: { en: "  Fixes\n", hu: "   ", ro: 5, de: null, fr: ["x"], it: "Correzioni" } };
    expect(readNotesI18n(raw)).toEqual({ en: "  Fixes\n", it: "Correzioni" });
    expect(warn).not.toHaveBeenCalled();
  });

  it.each<[string, unknown]>([
    ["all values blank or not text", { en: " \n ", hu: 1, ro: null }],
    ["an empty object", {}],
    ["an array", ["Fixes"]],
    ["a text", "Fixes"],
    ["null", null],
  ])("warns and gives none when present with %s", (_name, value) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(readNotesI18n({ notes_i18n: value })).toBeNull();
    expect(warn).toHaveBeenCalledWith(UNUSABLE_WARNING, value);
  });
});

describe("chooseNotes", () => {
  const byLang = { hu: "Javítások", en: "Fixes" };

  it.each<[string, string | null, string | null, Record<string, string> | null, string | null]>([
    ["Hungarian entry for hu", "hu", "Manifest notes", byLang, "Javítások"],
    ["English entry for ro without a Romanian one", "ro", "Manifest notes", byLang, "Fixes"],
    ["the base of a country code", "en-GB", "Manifest notes", { en: "Fixes", "en-GB": "Fixes (GB)" }, "Fixes"],
    ["hu-HU uses the hu entry", "hu-HU", null, byLang, "Javítások"],
    ["no language counts as English", null, null, byLang, "Fixes"],
    ["the manifest notes without entries", "hu", "Manifest notes", null, "Manifest notes"],
    ["the manifest notes when neither entry fits", "ro", "Manifest notes", { hu: "Javítások" }, "Manifest notes"],
    ["a blank entry is passed over", "hu", "Manifest notes", { hu: "  ", en: "Fixes" }, "Fixes"],
    ["none at all", "hu", null, null, null],
    ["blank manifest notes count as none", "en", " \n\t ", null, null],
    ["no inherited property is taken for a language", "constructor", null, null, null],
  ])("%s", (_name, lang, notes, notesByLang, expected) => {
    expect(chooseNotes(lang, notes, notesByLang)).toBe(expected);
  });
});

describe("release-notes Markdown subset", () => {
  it("two hyphen lines, the second in double asterisks, give a list whose second item is bold", () => {
    expect(parseNotes("- First fix\n- **Important change**")).toEqual([
      {
        kind: "list",
        items: [[{ kind: "plain", text: "First fix" }], [{ kind: "bold", text: "Important change" }]],
      },
    ]);
  });

  it("two plain lines, a blank line and a third give two paragraphs", () => {
    expect(parseNotes("First line\nsecond line\n\nThird line")).toEqual([
      { kind: "paragraph", content: [{ kind: "plain", text: "First line second line" }] },
      { kind: "paragraph", content: [{ kind: "plain", text: "Third line" }] },
    ]);
  });

  it("trims, drops empty lines and blocks, and accepts white space inside blank lines and CRLF", () => {
    const text = "\n\n   - one  \r\n\t*  two\r\n+\tthree\r\n \t \r\n   \n\n  Closing words  \n";
    expect(parseNotes(text)).toEqual([
      {
        kind: "list",
        items: [
          [{ kind: "plain", text: "one" }],
          [{ kind: "plain", text: "two" }],
          [{ kind: "plain", text: "three" }],
        ],
      },
      { kind: "paragraph", content: [{ kind: "plain", text: "Closing words" }] },
    ]);
  });

  it.each<[string, string]>([
    ["a line without a marker", "- one\nplain"],
    ["a marker without white space after it", "- one\n-two"],
    ["a bare marker", "- one\n-"],
  ])("a block with %s is a paragraph", (_name, text) => {
    const [block] = parseNotes(text);
    expect(block.kind).toBe("paragraph");
  });

  it("gives no blocks for blank text", () => {
    expect(parseNotes("  \n \n\t")).toEqual([]);
  });

  it.each<[string, string, [string, string][]]>([
    ["single asterisk between words stays plain", "a * b", [["plain", "a * b"]]],
    ["italic", "an *important* fix", [["plain", "an "], ["italic", "important"], ["plain", " fix"]]],
    ["bold", "**New:** faster", [["bold", "New:"], ["plain", " faster"]]],
    ["bold is tried before italic", "**b** and *i*", [["bold", "b"], ["plain", " and "], ["italic", "i"]]],
    ["three asterisks", "***x***", [["plain", "*"], ["bold", "x"], ["plain", "*"]]],
    ["unclosed bold", "**open", [["plain", "**open"]]],
    ["empty emphasis stays plain", "a **** b", [["plain", "a **** b"]]],
    ["bold text may hold spaces", "a ** b ** c", [["plain", "a "], ["bold", " b "], ["plain", " c"]]],
    ["adjacent spans", "*a**b*", [["italic", "a"], ["italic", "b"]]],
    ["nothing", "", [["plain", ""]]],
  ])("inline: %s", (_name, text, expected) => {
    expect(parseInline(text).map((s) => [s.kind, s.text])).toEqual(expected);
  });
});
