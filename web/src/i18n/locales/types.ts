/** One language's texts: group → name → text. Keys are looked up as "group.name". */
export type TranslationTable = Record<string, Record<string, string>>;
