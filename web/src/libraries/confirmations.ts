// Enable rules of the library panels' action buttons.

/** A rename is offered for any non-blank text that differs from the current name as typed. */
export function canRename(input: string, current: string): boolean {
  return input.trim() !== "" && input !== current;
}

/**
 * The typed name must match the trashed library's name exactly, blanks around
 * either ignored; nothing typed never confirms, whatever the name.
 */
export function purgeConfirmed(input: string, name: string): boolean {
  const typed = input.trim();
  return typed !== "" && typed === name.trim();
}

/** The typed count must be the number shown, written plainly (no leading zeros, no sign). */
export function emptyTrashConfirmed(input: string, visibleCount: number): boolean {
  return input.trim() === String(visibleCount);
}
