// Language-aware comparison of names for sorting, one collator per language.
const collators = new Map<string, Intl.Collator>();

export function collatorFor(locale: string): Intl.Collator {
  let collator = collators.get(locale);
  if (!collator) {
    collator = new Intl.Collator(locale);
    collators.set(locale, collator);
  }
  return collator;
}

export function compareFor(locale: string): (a: string, b: string) => number {
  return collatorFor(locale).compare;
}
