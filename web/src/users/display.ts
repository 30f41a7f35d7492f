/**
 * Small display helpers shared by the user and group views (and reused by the
 * library and share views). They hold no state and call no command.
 */

export interface AvatarTint {
  background: string;
  text: string;
}

export const AVATAR_TINTS: readonly AvatarTint[] = [
  { background: "#e0e7ff", text: "#4338ca" },
  { background: "#dbeafe", text: "#1d4ed8" },
  { background: "#f3e8ff", text: "#7e22ce" },
  { background: "#cffafe", text: "#0e7490" },
  { background: "#e2e8f0", text: "#334155" },
  { background: "#ede9fe", text: "#6d28d9" },
];

export interface OwnerIdentity {
  kind: "group" | "user";
  label: string;
  monogram: string;
  tint: AvatarTint;
}

/** The address shown for an account: the contact address when it has one. */
export function displayAddress(contactEmail: string | null | undefined, email: string): string {
  const contact = contactEmail?.trim() ?? "";
  return contact !== "" ? contact : email.trim();
}

/** One or two upper-cased initials of `name`, else of `fallback`, else "?". */
export function initialsOf(name: string | null | undefined, fallback: string | null | undefined): string {
  // The regex's \s is Unicode White_Space (plus U+FEFF, which trim drops too).
  const words = (name ?? "").trim().split(/\s+/u).filter((w) => w !== "");
  if (words.length > 0) {
    return words
      .slice(0, 2)
      .map((w) => w.charAt(0).toUpperCase())
      .join("");
  }
  const rest = (fallback ?? "").trim();
  return rest !== "" ? rest.charAt(0).toUpperCase() : "?";
}

/** Index (0–5) into AVATAR_TINTS: FNV-1a over the UTF-16 code units. */
export function avatarTintIndex(text: string): number {
  if (text.length === 0) return 2166136261 % AVATAR_TINTS.length;
  let hash = 2166136261 | 0;
  for (let i = 0; i < text.length; i += 1) {
    hash = Math.imul(hash ^ text.charCodeAt(i), 16777619);
  }
  // Math.abs on a JS number is already wide enough for −2^31.
  return Math.abs(hash) % AVATAR_TINTS.length;
}

export function avatarTint(text: string): AvatarTint {
  return AVATAR_TINTS[avatarTintIndex(text)];
}

export function groupIdentity(group: { id: number; name: string }): OwnerIdentity {
  const label = group.name !== "" ? group.name : String(group.id);
  return { kind: "group", label, monogram: initialsOf(group.name, label), tint: avatarTint(String(group.id)) };
}

export function ownerIdentity(group: { owner: string; ownerName: string }): OwnerIdentity {
  const label = group.ownerName !== "" ? group.ownerName : group.owner;
  return { kind: "user", label, monogram: initialsOf(group.ownerName, label), tint: avatarTint(group.owner) };
}

/** A signed-in administrator's own account, compared case-blind. */
export function isSelfAccount(canonicalEmail: string | null | undefined, email: string): boolean {
  const self = (canonicalEmail ?? "").trim().toLowerCase();
  return self !== "" && self === email.trim().toLowerCase();
}

export type QuotaText =
  | { ok: true; empty: true }
  | { ok: true; empty: false; mb: number }
  | { ok: false };

/**
 * A quota typed in megabytes (10^6 bytes): blank means "no quota", otherwise
 * whole digits only, no sign, no exponent, no unit, at most 2^53 − 1.
 */
export function parseQuotaMb(text: string): QuotaText {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: true, empty: true };
  if (!/^\d+$/.test(trimmed)) return { ok: false };
  // Compared exactly: a Number would round 2^53 down into range.
  if (BigInt(trimmed) > BigInt(Number.MAX_SAFE_INTEGER)) return { ok: false };
  return { ok: true, empty: false, mb: Number(trimmed) };
}

export const BYTES_PER_MB = 1_000_000;

/** The form's starting text for a stored quota in bytes ("" when none is set). */
export function quotaMbText(quotaTotalBytes: number | null | undefined): string {
  if (quotaTotalBytes == null || !(quotaTotalBytes > 0)) return "";
  return String(Math.round(quotaTotalBytes / BYTES_PER_MB));
}
