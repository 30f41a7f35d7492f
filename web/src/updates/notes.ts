/**
 * Release notes: the per-language notes of the manifest, the choice of the
 * text to show, and the small Markdown subset the notes are written in.
 */

export type NotesByLang = Record<string, string>;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isUsable = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

/**
 * The manifest's `notes_i18n` entries that can be shown, or null. A field that
 * is present but has no usable entry is a release mistake worth a warning.
 */
export function readNotesI18n(rawJson: unknown): NotesByLang | null {
  if (!isPlainObject(rawJson) || !("notes_i18n" in rawJson)) return null;
  const value = rawJson.notes_i18n;
  const found: NotesByLang = {};
  let any = false;
  if (isPlainObject(value)) {
    for (const [lang, text] of Object.entries(value)) {
      if (isUsable(text)) {
        found[lang] = text;
        any = true;
      }
    }
  }
  if (any) return found;
  console.warn("[updates] a notes_i18n jelen van, de egyetlen nyelven sem használható:", value);
  return null;
}

/**
 * The notes to show for `language` ("en-GB" counts as "en"): its own entry,
 * else the English one, else the manifest's own notes; null when none is usable.
 */
export function chooseNotes(
  language: string | null | undefined,
  notes: string | null | undefined,
  notesByLang: NotesByLang | null | undefined,
): string | null {
  const lang = language || "en";
  const dash = lang.indexOf("-");
  const base = dash === -1 ? lang : lang.slice(0, dash);
  const byLang = notesByLang ?? {};
  const own = Object.prototype.hasOwnProperty.call(byLang, base) ? byLang[base] : undefined;
  const english = Object.prototype.hasOwnProperty.call(byLang, "en") ? byLang.en : undefined;
  for (const candidate of [own, english, notes]) {
    if (isUsable(candidate)) return candidate;
  }
  return null;
}

// ---- The Markdown subset ---------------------------------------------------

export type Inline = { kind: "plain" | "bold" | "italic"; text: string };

export type NotesBlock = { kind: "list"; items: Inline[][] } | { kind: "paragraph"; content: Inline[] };

const BULLET = /^[-*+]\s+/;
// At each place the bold form is tried before the italic one.
const EMPHASIS = /\*\*([^*]+)\*\*|\*([^*]+)\*/g;

/** Splits a text into plain, bold and italic spans, left to right. */
export function parseInline(text: string): Inline[] {
  const spans: Inline[] = [];
  let last = 0;
  for (const match of text.matchAll(EMPHASIS)) {
    const at = match.index;
    if (at > last) spans.push({ kind: "plain", text: text.slice(last, at) });
    if (match[1] !== undefined) spans.push({ kind: "bold", text: match[1] });
    else spans.push({ kind: "italic", text: match[2] });
    last = at + match[0].length;
  }
  if (last < text.length) spans.push({ kind: "plain", text: text.slice(last) });
  if (spans.length === 0) spans.push({ kind: "plain", text: "" });
  return spans;
}

/** Blocks (paragraphs and bullet lists) of a release-notes text. */
export function parseNotes(text: string): NotesBlock[] {
  const blocks: NotesBlock[] = [];
  for (const chunk of text.trim().split(/\n\s*\n/)) {
    const lines = chunk
      .split("\n")
      .map((line) => line.trim())
      .filter((line) => line !== "");
    if (lines.length === 0) continue;
    if (lines.every((line) => BULLET.test(line))) {
      blocks.push({ kind: "list", items: lines.map((line) => parseInline(line.replace(BULLET, ""))) });
    } else {
      blocks.push({ kind: "paragraph", content: parseInline(lines.join(" ")) });
    }
  }
  return blocks;
}
