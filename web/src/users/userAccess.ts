import { useCallback, useEffect, useRef, useState } from "react";
import { describeError } from "../i18n/describeError";
import { createGeneration } from "../lib/generation";
import { listUserAccess, type LibraryAccess, type UserAccess } from "../shares/api";

export type { UserAccess };

export const emptyUserAccess = (): UserAccess => ({
  libraries: [],
  ownedError: null,
  besharedError: null,
  groupsError: null,
  permissionLookupError: null,
  groupErrors: [],
});

export interface UserAccessLoad {
  data: UserAccess;
  loading: boolean;
  error: string | null;
  reload(): Promise<void>;
}

/** Loads `list_user_access` for `email`, again whenever it changes; only the latest reply counts. */
export function useUserAccess(email: string): UserAccessLoad {
  const generation = useRef(createGeneration()).current;
  const [data, setData] = useState<UserAccess>(emptyUserAccess);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    const gen = generation.next();
    setLoading(true);
    setError(null);
    try {
      const reply = await listUserAccess(email);
      if (!generation.isCurrent(gen)) return;
      setData(reply);
    } catch (err) {
      if (!generation.isCurrent(gen)) return;
      setData(emptyUserAccess());
      setError(describeError(err));
    } finally {
      if (generation.isCurrent(gen)) setLoading(false);
    }
  }, [email, generation]);

  useEffect(() => {
    void load();
    return () => generation.invalidate();
  }, [load, generation]);

  return { data, loading, error, reload: load };
}

/** Per group id, how many libraries the user reaches through that group (each library once per group). */
export function countGroupGrants(libraries: readonly Pick<LibraryAccess, "paths">[]): Map<number, number> {
  const counts = new Map<number, number>();
  for (const library of libraries) {
    const groups = new Set<number>();
    for (const path of library.paths) {
      if (path.kind === "viaGroup") groups.add(path.groupId);
    }
    for (const id of groups) counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return counts;
}
