import type { ShareMapRow, StrongestAccess } from "./api";
import { compareFor } from "../libraries/helpers";
import { firstNonBlank } from "./labels";
import type { GroupMembersEntry } from "./shareMapStore";
import { rankOf, strongestAccessAppearance, type AccessTone } from "./tones";

export interface GridPerson {
  email: string;
  label: string;
}

export interface GridLibrary {
  repoId: string;
  repoName: string;
  uncertain: boolean;
}

export interface GridCell {
  code: string | null;
  tone: AccessTone;
  uncertain: boolean;
  viaGroupOnly: boolean;
  alsoDirect: boolean;
  unknownCodes: string[];
}

export interface AccessGridModel {
  people: GridPerson[];
  libraries: GridLibrary[];
  /** Keyed by `gridCellKey(repoId, email)`. */
  cells: Map<string, GridCell>;
  unresolvedGroups: { id: number; name: string }[];
}

export const gridCellKey = (repoId: string, email: string) => `${repoId}:${email}`;

interface Entry {
  code: string;
  direct: boolean;
}

/** People against libraries from share-map rows; group rows stand for their looked-up members. */
export function buildAccessGrid(
  rows: readonly ShareMapRow[],
  membersByGroup: ReadonlyMap<number, GroupMembersEntry>,
  locale: string,
): AccessGridModel {
  const libraries = new Map<string, GridLibrary>();
  const people = new Map<string, GridPerson>();
  const entries = new Map<string, Entry[]>();
  const unresolved = new Map<number, { id: number; name: string }>();

  const person = (email: string, label: string) => {
    const known = people.get(email);
    if (!known) people.set(email, { email, label });
    else if (known.label === "") known.label = label;
  };
  const add = (repoId: string, email: string, entry: Entry) => {
    const key = gridCellKey(repoId, email);
    const list = entries.get(key);
    if (list) list.push(entry);
    else entries.set(key, [entry]);
  };

  for (const row of rows) {
    let library = libraries.get(row.repoId);
    if (!library) {
      library = { repoId: row.repoId, repoName: row.repoName, uncertain: false };
      libraries.set(row.repoId, library);
    }
    const target = row.target;
    if (target.kind === "user") {
      person(target.email, target.name !== "" ? target.name : target.email);
      add(row.repoId, target.email, { code: row.permission, direct: true });
      continue;
    }
    const members = membersByGroup.get(target.id);
    if (!members || members.kind === "failed") {
      library.uncertain = true;
      const name = target.name !== "" ? target.name : String(target.id);
      const known = unresolved.get(target.id);
      if (known) known.name = name;
      else unresolved.set(target.id, { id: target.id, name });
      continue;
    }
    for (const member of members.members) {
      person(member.email, member.name !== "" ? member.name : firstNonBlank(member.contactEmail, member.email));
      add(row.repoId, member.email, { code: row.permission, direct: false });
    }
  }

  const cells = new Map<string, GridCell>();
  for (const [key, list] of entries) {
    let best: string | null = null;
    let bestRank = 0;
    const unknownCodes: string[] = [];
    let direct = false;
    let viaGroup = false;
    for (const entry of list) {
      if (entry.direct) direct = true;
      else viaGroup = true;
      const rank = rankOf(entry.code);
      if (rank === undefined) {
        if (!unknownCodes.includes(entry.code)) unknownCodes.push(entry.code);
      } else if (rank > bestRank) {
        best = entry.code;
        bestRank = rank;
      }
    }
    const access: StrongestAccess =
      best === null
        ? { kind: "unknown" }
        : unknownCodes.length > 0
          ? { kind: "atLeast", permission: best }
          : { kind: "exactly", permission: best };
    const appearance = strongestAccessAppearance(access);
    cells.set(key, {
      code: best,
      tone: appearance.tone,
      uncertain: appearance.uncertain,
      viaGroupOnly: viaGroup && !direct,
      alsoDirect: viaGroup && direct,
      unknownCodes,
    });
  }

  const compare = compareFor(locale);
  return {
    people: [...people.values()].sort((a, b) => compare(a.label, b.label)),
    libraries: [...libraries.values()].sort((a, b) => compare(a.repoName, b.repoName)),
    cells,
    unresolvedGroups: [...unresolved.values()],
  };
}
