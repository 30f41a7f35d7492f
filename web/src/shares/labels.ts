import { avatarTint, displayAddress, initialsOf, type OwnerIdentity } from "../users/display";
import type { ShareMapRow, ShareTarget } from "./api";

/** The translated label of a permission: the three levels by name, any other code quoted. */
export { permissionLabel } from "../groups/badges";

/** The first text trimmed when it is not blank, else the fallback trimmed. */
export const firstNonBlank = (text: string | null | undefined, fallback: string) => displayAddress(text, fallback);

export function shareTargetKey(target: ShareTarget): string {
  return target.kind === "user" ? `user:${target.email}` : `group:${target.id}`;
}

export function targetLabel(target: ShareTarget): string {
  if (target.kind === "user") return target.name !== "" ? target.name : target.email;
  return target.name !== "" ? target.name : String(target.id);
}

export function shareTargetIdentity(target: ShareTarget): OwnerIdentity {
  const label = targetLabel(target);
  const tintSource = target.kind === "user" ? target.email : String(target.id);
  return { kind: target.kind, label, monogram: initialsOf(target.name, label), tint: avatarTint(tintSource) };
}

export function ownerLabel(row: Pick<ShareMapRow, "ownerName" | "ownerContactEmail" | "owner">): string {
  if (row.ownerName !== "") return row.ownerName;
  if (row.ownerContactEmail !== "") return row.ownerContactEmail;
  return row.owner;
}

export function shareTargetLabel(row: Pick<ShareMapRow, "target">): string {
  return targetLabel(row.target);
}
