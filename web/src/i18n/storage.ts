import { LANGUAGE_STORAGE_KEY } from "./languages";

export interface ChoiceStore {
  read(): string | null;
  write(code: string): void;
}

/**
 * Wraps the page's local storage for the language choice. Storage that
 * throws when first touched (disabled, sandboxed) is not used at all: every
 * start is then English and a choice lasts until the page is reloaded.
 */
export function choiceStore(getStorage: () => Storage | null | undefined): ChoiceStore {
  let storage: Storage | null = null;
  try {
    const s = getStorage();
    if (s) {
      s.getItem(LANGUAGE_STORAGE_KEY);
      storage = s;
    }
  } catch {
    storage = null;
  }
  return {
    read() {
      if (!storage) return null;
      try {
        return storage.getItem(LANGUAGE_STORAGE_KEY);
      } catch {
        return null;
      }
    },
    write(code: string) {
      if (!storage) return;
      try {
        storage.setItem(LANGUAGE_STORAGE_KEY, code);
      } catch {
        // A full or revoked storage only loses the remembered choice.
      }
    },
  };
}

export function pageStorage(): Storage | null {
  return typeof window === "undefined" ? null : window.localStorage;
}
