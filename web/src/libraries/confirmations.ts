// Enable rules of the library panels' action buttons.

/** A rename is offered for any non-blank text that differs from the current name as typed. */
export function canRename(input: string, current: string): boolean {
  return input.trim() !== "" && input !== current;
}

/** The typed name must match the trashed library's name exactly; blanks around it are ignored. */
export function purgeConfirmed(input: string, name: string): boolean {
  return input.trim() === name;
}

/** The typed count must be the number shown, written plainly (no leading zeros, no sign). */
export function emptyTrashConfirmed(input: string, visibleCount: number): boolean {
  return input.trim() === String(visibleCount);
}
