/** The browser's selection: a set of entry paths and the anchor of range selection. */
export interface Selection {
  paths: ReadonlySet<string>;
  anchor: string | null;
}

export const emptySelection: Selection = { paths: new Set(), anchor: null };

/**
 * A click on `path`: with `range` and an anchor both in the list, every path
 * between them (the anchor stays); else with `toggle` the path flips in or
 * out and becomes the anchor; else the path alone.
 */
export function selectEntry(
  selection: Selection,
  list: readonly string[],
  path: string,
  toggle: boolean,
  range: boolean,
): Selection {
  if (range && selection.anchor !== null) {
    const from = list.indexOf(selection.anchor);
    const to = list.indexOf(path);
    if (from >= 0 && to >= 0) {
      const [lo, hi] = from <= to ? [from, to] : [to, from];
      return { paths: new Set(list.slice(lo, hi + 1)), anchor: selection.anchor };
    }
  }
  if (toggle) {
    const paths = new Set(selection.paths);
    if (paths.has(path)) paths.delete(path);
    else paths.add(path);
    return { paths, anchor: path };
  }
  return { paths: new Set([path]), anchor: path };
}

export function selectAll(list: readonly string[]): Selection {
  return { paths: new Set(list), anchor: list.length > 0 ? list[0] : null };
}

/** Keeps what is still listed; an anchor that left becomes null. */
export function pruneSelection(selection: Selection, list: readonly string[]): Selection {
  const listed = new Set(list);
  return {
    paths: new Set([...selection.paths].filter((p) => listed.has(p))),
    anchor: selection.anchor !== null && listed.has(selection.anchor) ? selection.anchor : null,
  };
}

/** The path `step` places from the anchor, clamped to the list; null for an empty list. */
export function neighbourEntry(list: readonly string[], anchor: string | null, step: number): string | null {
  if (list.length === 0) return null;
  if (anchor === null) return step > 0 ? list[0] : list[list.length - 1];
  const at = list.indexOf(anchor);
  if (at < 0) return list[0];
  return list[Math.min(list.length - 1, Math.max(0, at + step))];
}

export interface Crumb {
  /** null for the root without a label (shown as a house icon). */
  label: string | null;
  path: string;
}

export function breadcrumbTrail(shownPath: string, rootLabel: string | null): Crumb[] {
  const crumbs: Crumb[] = [{ label: rootLabel, path: "" }];
  const segments: string[] = [];
  for (const segment of shownPath.split("/")) {
    if (segment === "") continue;
    segments.push(segment);
    crumbs.push({ label: segment, path: segments.join("/") });
  }
  return crumbs;
}

/** The folder above `path` ("" for a first-level folder). */
export function parentPath(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut < 0 ? "" : path.slice(0, cut);
}

/** The paths a drag carries: the whole selection for a selected row, else the row alone. */
export function dragPaths(selection: Selection, list: readonly string[], path: string): string[] {
  if (!selection.paths.has(path)) return [path];
  return list.filter((p) => selection.paths.has(p));
}

/** The paths of a drop's "text/plain" data; null when it is not a JSON list of paths. */
export function droppedPaths(text: string): string[] | null {
  if (text === "") return [];
  try {
    const value: unknown = JSON.parse(text);
    if (Array.isArray(value) && value.every((p) => typeof p === "string")) return value as string[];
  } catch {
    // Not ours: a desktop file or plain text.
  }
  return null;
}

/** The host is a Tailscale address (a hint for the form only). */
export function isTailscaleIp(text: string): boolean {
  const host = text.trim();
  const quad = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (quad) {
    const groups = quad.slice(1).map(Number);
    if (groups.some((g) => g > 255)) return false;
    return groups[0] === 100 && groups[1] >= 64 && groups[1] <= 127;
  }
  const lower = host.toLowerCase();
  if (lower.includes(":")) {
    const pieces = lower.split(":");
    return pieces[0] === "fd7a" && pieces[1] === "115c" && pieces[2] === "a1e0";
  }
  return false;
}
