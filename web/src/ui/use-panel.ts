import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";

const FIELDS = "input:not([type=hidden]), select, textarea";
const FOCUSABLE =
  "a[href], button, input:not([type=hidden]), select, textarea, [tabindex]:not([tabindex='-1']), summary";
const HEADINGS = "h1, h2, h3, h4, h5, h6";

function usable(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if ((el as HTMLButtonElement).disabled || el.closest("[hidden], [inert], [aria-hidden='true']")) return false;
  return true;
}

function focusHeading(heading: Element | null): boolean {
  if (!(heading instanceof HTMLElement)) return false;
  if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  heading.focus();
  return true;
}

/**
 * Where focus goes inside a panel: an element marked data-autofocus, else the
 * first field, else the heading (made focusable), else the panel itself.
 */
export function focusInto(container: HTMLElement): void {
  const marked = container.querySelector("[data-autofocus]");
  if (usable(marked)) {
    marked.focus();
    return;
  }
  const field = [...container.querySelectorAll(FIELDS)].find(usable);
  if (field) {
    field.focus();
    return;
  }
  if (focusHeading(container.querySelector(HEADINGS))) return;
  if (!container.hasAttribute("tabindex")) container.tabIndex = -1;
  container.focus();
}

function accessibleKey(el: Element): string {
  return `${el.tagName}|${el.id}|${el.getAttribute("aria-label") ?? ""}|${el.textContent?.trim() ?? ""}`;
}

/** A data attribute's name and value. */
type Mark = [string, string];

interface Opener {
  element: HTMLElement;
  ancestors: Element[];
  /** Tag, id and name. */
  key?: string;
  /** Which of the page's controls with that key it was (rows repeat their buttons). */
  nth?: number;
  /**
   * The nearest element, the opener or one around it, that names what it shows
   * by data attributes (a row's data-email), and the opener's rank among the
   * controls with its key there: a redrawn row is found again by its marks
   * wherever it now stands.
   */
  home?: { element: Element; marks: Mark[]; nth: number };
}

function sameKey(scope: ParentNode, tagName: string, key: string): Element[] {
  return [...scope.querySelectorAll(tagName)].filter((el) => accessibleKey(el) === key);
}

function marksOf(el: Element): Mark[] {
  return [...el.attributes].filter((a) => a.name.startsWith("data-") && a.name !== "data-autofocus").map((a) => [a.name, a.value]);
}

function withKeyIn(home: Element, tagName: string, key: string): Element[] {
  const inside = sameKey(home, tagName, key);
  return home.tagName === tagName && accessibleKey(home) === key ? [home, ...inside] : inside;
}

// Taken while the element is in place: a row's button is found again by its
// rank among the equal buttons of the other rows, or by its row's marks.
function place(element: HTMLElement): Opener {
  const ancestors: Element[] = [];
  for (let node = element.parentElement; node; node = node.parentElement) ancestors.push(node);
  const key = accessibleKey(element);
  const opener: Opener = { element, ancestors, key, nth: Math.max(0, sameKey(document, element.tagName, key).indexOf(element)) };
  const marked = [element, ...ancestors].find((el) => el !== document.body && marksOf(el).length > 0);
  if (marked) {
    const nth = Math.max(0, withKeyIn(marked, element.tagName, key).indexOf(element));
    opener.home = { element: marked, marks: marksOf(marked), nth };
  }
  return opener;
}

// The element drawn in place of the opener's home: the one that bears its
// marks, if exactly one does. A home still in place needs no search.
function redrawnHome({ element, marks }: NonNullable<Opener["home"]>): Element | null {
  if (element.isConnected) return null;
  const found = [...document.getElementsByTagName(element.tagName)].filter((el) =>
    marks.every(([name, value]) => el.getAttribute(name) === value),
  );
  return found.length === 1 ? found[0] : null;
}

// The last element that held focus, with its place taken while it was still
// there: a click that removes its own button (Save turning into a
// confirmation) leaves nothing in document.activeElement to go back to.
let lastFocused: Opener | null = null;
if (typeof document !== "undefined") {
  document.addEventListener(
    "focusin",
    (e) => {
      if (e.target instanceof HTMLElement && e.target !== document.body) lastFocused = place(e.target);
    },
    true,
  );
}

function rememberOpener(): Opener | null {
  const element = document.activeElement;
  if (!(element instanceof HTMLElement) || element === document.body) return lastFocused;
  return place(element);
}

/**
 * Focus the control that opened something. When a re-render replaced it, the
 * control with the same tag and name takes its place: in the element drawn
 * anew with the same data marks as the one it sat in, else in the nearest
 * surviving ancestor; failing that, that ancestor's first control, then the
 * page's h1.
 */
export function restoreFocus(opener: Opener | null): void {
  if (!opener) {
    focusHeading(document.querySelector("main h1, h1"));
    return;
  }
  const { element } = opener;
  if (element.isConnected && usable(element as Element)) {
    element.focus();
    return;
  }
  const key = opener.key ?? accessibleKey(element);
  const home = opener.home && redrawnHome(opener.home);
  if (home && opener.home) {
    const inHome = withKeyIn(home, element.tagName, key).filter(usable);
    const found = inHome[Math.min(opener.home.nth, inHome.length - 1)];
    if (found instanceof HTMLElement) {
      found.focus();
      return;
    }
  }
  const scope = opener.ancestors.find((a) => a.isConnected) ?? document.body;
  const twins = sameKey(document, element.tagName, key).filter((el) => scope.contains(el) && usable(el));
  const twin = twins[Math.min(opener.nth ?? 0, twins.length - 1)];
  if (twin instanceof HTMLElement) {
    twin.focus();
    return;
  }
  const first = [...scope.querySelectorAll(FOCUSABLE)].find(usable);
  if (first) first.focus();
  else if (!focusHeading(scope.querySelector(HEADINGS))) focusHeading(document.querySelector("h1"));
}

function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

export interface PanelOptions {
  /** Called on Escape; leave out for panels without a Cancel. */
  onCancel?: () => void;
  /** While true (a run the panel started), Escape does nothing. */
  busy?: boolean;
  /** Where focus starts instead of the first field or heading. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** False for a form that is the page's own content rather than opened by a control. */
  moveFocus?: boolean;
}

export interface PanelProps<T extends HTMLElement> {
  ref: RefObject<T | null>;
  onKeyDown: (event: KeyboardEvent<T>) => void;
}

/**
 * Keyboard behaviour shared by every panel, form and dialog: focus moves in
 * on opening, Escape cancels, focus that a stage change or a disabled button
 * would drop stays inside, and on closing focus goes back to the opener.
 * Spread the returned props on the panel's outermost element.
 */
export function usePanel<T extends HTMLElement = HTMLDivElement>({
  onCancel,
  busy = false,
  initialFocus,
  moveFocus = true,
}: PanelOptions = {}): PanelProps<T> {
  const ref = useRef<T | null>(null);
  const cancelRef = useRef(onCancel);
  const busyRef = useRef(busy);
  cancelRef.current = onCancel;
  busyRef.current = busy;

  // Taken on the first render: by the first commit's effects a field's
  // autoFocus has already drawn focus into the panel, and the commit may have
  // removed the opener (a button the panel takes the place of).
  const [opener] = useState(rememberOpener);

  useLayoutEffect(() => {
    const container = ref.current;
    if (moveFocus && container && !container.contains(document.activeElement)) {
      const target = initialFocus?.current ?? null;
      if (usable(target)) target.focus();
      else focusInto(container);
    }

    // Stages of one panel may render different outer elements behind the same
    // ref, so the current one is read each time.
    const current = () => ref.current ?? container;
    let focusedInside = current()?.contains(document.activeElement) ?? false;
    const onFocusIn = (e: FocusEvent) => {
      focusedInside = current()?.contains(e.target as Node) ?? false;
    };
    document.addEventListener("focusin", onFocusIn);

    // A replaced stage or a button disabled while saving takes focus with it;
    // bring it back into the panel rather than leave it on the page body.
    const observer = new MutationObserver(() => {
      const now = ref.current;
      if (now && now.isConnected && focusedInside && focusLost()) focusInto(now);
    });
    const watched = container?.parentElement ?? container;
    if (watched) {
      observer.observe(watched, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled", "hidden"] });
    }
    return () => {
      observer.disconnect();
      document.removeEventListener("focusin", onFocusIn);
    };
    // Runs once per opening; later option changes are read through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // After the commit that removed the panel, so a re-rendered opener exists.
  useEffect(() => {
    const container = ref.current;
    return () => {
      if (focusLost() || (container && container.contains(document.activeElement))) restoreFocus(opener);
    };
  }, [opener]);

  const onKeyDown = useCallback((event: KeyboardEvent<T>) => {
    if (event.key !== "Escape" || !cancelRef.current || event.defaultPrevented) return;
    // Enclosing views have their own Escape handling (the NAS browser clears
    // its selection); closing the panel must not trigger theirs.
    event.stopPropagation();
    event.preventDefault();
    if (busyRef.current) return;
    cancelRef.current();
  }, []);

  return { ref, onKeyDown };
}

/**
 * Outside panels too, a control that disappears under the keyboard (a tab
 * switch, Details opening a record) would leave focus on the page body; put it
 * on the nearest surviving control instead. Returns the uninstaller.
 */
export function installFocusKeeper(root: Node = document.body): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const observer = new MutationObserver(() => {
    if (timer !== undefined || !focusLost()) return;
    // Later, so a closing panel's own return of focus goes first.
    timer = setTimeout(() => {
      timer = undefined;
      const last = lastFocused;
      if (focusLost() && last && !last.element.isConnected) restoreFocus(last);
    }, 0);
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled", "hidden"] });
  return () => {
    observer.disconnect();
    if (timer !== undefined) clearTimeout(timer);
  };
}
