import { useCallback, useEffect, useRef, useState } from "react";
import { describeError } from "../i18n/describeError";
import { invoke } from "../ipc";
import { createGeneration } from "../lib/generation";

/** The parts of a user's access record that the user detail reads. */
export interface AccessPath {
  kind: string;
  groupId?: number;
}

export interface AccessLibrary {
  paths: AccessPath[];
}

export interface AccessGroupError {
  groupId: number;
  groupName: string;
  error: string;
}

export interface UserAccess {
  libraries: AccessLibrary[];
  ownedError: string | null;
  besharedError: string | null;
  groupsError: string | null;
  permissionLookupError: string | null;
  groupErrors: AccessGroupError[];
}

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
  reload(): void;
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
      const reply = await invoke<UserAccess>("list_user_access", { email });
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

  return { data, loading, error, reload: () => void load() };
}

/** Per group id, how many libraries the user reaches through that group (each library once per group). */
export function countGroupGrants(libraries: AccessLibrary[]): Map<number, number> {
  const counts = new Map<number, number>();
  for (const library of libraries) {
    const groups = new Set<number>();
    for (const path of library.paths) {
      if (path.kind === "viaGroup" && path.groupId !== undefined) groups.add(path.groupId);
    }
    for (const id of groups) counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return counts;
}
