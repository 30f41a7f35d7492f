import { uploadToSystemLibrary } from "../libraries/api";

/** What the open dialog answered, as a list of paths (empty when cancelled). */
export function chosenPaths(answer: string | string[] | null | undefined): string[] {
  if (answer === null || answer === undefined) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export interface UploadBatchHooks {
  /** Before each file: its 1-based position and the batch size. */
  progress(position: number, total: number): void;
  /** After each stored file: every name the server reported so far. */
  uploaded(names: string[]): void;
}

export interface UploadBatchResult {
  names: string[];
  /** The failure that ended the batch early, or null. */
  error: unknown;
  failed: boolean;
}

/** Uploads the files one after another into `target`; the first failure ends the batch. */
export async function runUploadBatch(
  paths: readonly string[],
  target: string,
  hooks: UploadBatchHooks,
): Promise<UploadBatchResult> {
  const names: string[] = [];
  for (let i = 0; i < paths.length; i += 1) {
    hooks.progress(i + 1, paths.length);
    try {
      const stored = await uploadToSystemLibrary(paths[i], target);
      names.push(stored.name);
      hooks.uploaded([...names]);
    } catch (error) {
      return { names, error, failed: true };
    }
  }
  return { names, error: null, failed: false };
}
