"""Driving the program's page like a user: elements found by what the user
sees (a button's text or accessible name, a field's label), clicked and
typed into through WebDriver's element commands, which send real input
events through the web view."""
import time

from webdriver import WebDriverError

# WebKitWebDriver names element references with the older key.
ELEMENT_KEYS = ("element-6066-11e4-a52f-4a5cb5dacb95", "element-6066-11e4-a52e-4f735466cecf")
CTRL, BACKSPACE, NULL_KEY, ENTER = "\ue009", "\ue003", "\ue000", "\ue007"

# Finders run in the page; each returns one element or null. A label matches
# the trimmed visible text or the accessible name, exactly.
_FIND_BUTTON = """
const [label, scope] = arguments;
const root = scope ? document.querySelector(scope) : document;
if (!root) return null;
const shown = (e) => e.getClientRects().length > 0;
return [...root.querySelectorAll('button, [role="button"]')].find(b => shown(b) &&
  ((b.textContent || '').replace(/\\s+/g, ' ').trim() === label || b.getAttribute('aria-label') === label || b.title === label)) || null;
"""

_FIND_FIELD = """
const label = arguments[0];
const l = [...document.querySelectorAll('label')].find(x =>
  (x.textContent || '').replace(/\\s+/g, ' ').trim() === label && x.getClientRects().length > 0);
if (l && l.htmlFor) return document.getElementById(l.htmlFor);
if (l) return l.querySelector('input, textarea, select');
return [...document.querySelectorAll('input, textarea')].find(x =>
  x.getAttribute('aria-label') === label && x.getClientRects().length > 0) || null;
"""

_CONTAINING = """
const [selector, text] = arguments;
return [...document.querySelectorAll(selector)].find(e =>
  (e.textContent || '').includes(text) && e.getClientRects().length > 0) || null;
"""

_IN_ROW = """
const [rowText, label] = arguments;
const row = [...document.querySelectorAll('tr')].find(r => (r.textContent || '').includes(rowText));
if (!row) return null;
return [...row.querySelectorAll('button')].find(b =>
  b.getAttribute('aria-label') === label || (b.textContent || '').trim() === label) || null;
"""

# WebDriver cannot drive HTML drag and drop, so a test sends the same DOM
# events the web view would: one data transfer from the drag start on the
# first element's row to the drop on the second's. Returns the text carried.
DRAG_ROWS = """
const [from, to] = [arguments[0].closest('tr'), arguments[1].closest('tr')];
const dt = new DataTransfer();
const fire = (el, type) => el.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: dt}));
fire(from, 'dragstart');
fire(to, 'dragenter');
fire(to, 'dragover');
fire(to, 'drop');
fire(from, 'dragend');
return dt.getData('text/plain');
"""


class Page:
    def __init__(self, session, timeout=20):
        self.s = session
        self.timeout = timeout

    # --- raw element commands -------------------------------------------------
    def _el(self, element, path, body=None, method="POST"):
        ref = next(element[k] for k in ELEMENT_KEYS if k in element)
        return self.s._call(method, f"/element/{ref}{path}", body)

    def click(self, element):
        self._el(element, "/click", {})

    def type(self, element, text):
        self._el(element, "/value", {"text": text})

    def replace(self, element, text):
        """Select all, delete, type: the way a user empties a field, so the
        page sees input events."""
        self.type(element, CTRL + "a" + NULL_KEY + BACKSPACE)
        if text:
            self.type(element, text)

    def value(self, element):
        return self.s.execute("return arguments[0].value;", element)

    # --- finding --------------------------------------------------------------
    def _wait_element(self, script, *args, what):
        deadline = time.time() + self.timeout
        while True:
            found = self.s.execute(script, *args)
            if isinstance(found, dict) and any(k in found for k in ELEMENT_KEYS):
                return found
            if time.time() > deadline:
                raise WebDriverError(f"not found on the page: {what}")
            time.sleep(0.2)

    def button(self, label, scope=None):
        return self._wait_element(_FIND_BUTTON, label, scope, what=f"button {label!r}")

    def field(self, label):
        return self._wait_element(_FIND_FIELD, label, what=f"field {label!r}")

    def row_button(self, row_text, label):
        return self._wait_element(_IN_ROW, row_text, label, what=f"button {label!r} in the row of {row_text!r}")

    def containing(self, selector, text):
        """The first shown element matching `selector` whose text contains `text`."""
        return self._wait_element(_CONTAINING, selector, text, what=f"{selector} with {text!r}")

    def css(self, selector):
        return self._wait_element("return document.querySelector(arguments[0]);", selector, what=selector)

    def press(self, label, scope=None):
        self.click(self.button(label, scope))

    def fill(self, label, text):
        self.replace(self.field(label), text)

    # --- reading --------------------------------------------------------------
    def body_text(self):
        return self.s.execute("return document.body.innerText;")

    def wait_text(self, *texts, gone=(), timeout=None):
        """Waits until every text shows and none of `gone` does; returns the page text."""
        deadline = time.time() + (timeout or self.timeout)
        while True:
            body = self.body_text()
            if all(t in body for t in texts) and not any(g in body for g in gone):
                return body
            if time.time() > deadline:
                missing = [t for t in texts if t not in body]
                present = [g for g in gone if g in body]
                raise WebDriverError(f"page text: missing {missing}, still shown {present}\n--- page ---\n"
                                     f"{body[:3000]}")
            time.sleep(0.2)

    def texts(self, selector):
        return self.s.execute("return [...document.querySelectorAll(arguments[0])]"
                              ".map(e => e.innerText.replace(/\\s+/g, ' ').trim());", selector)

    def wait_texts(self, selector, expected, timeout=None):
        """Waits until the texts of the elements matching `selector` are `expected`; returns them."""
        deadline = time.time() + (timeout or self.timeout)
        while True:
            got = self.texts(selector)
            if got == expected or time.time() > deadline:
                return got
            time.sleep(0.2)

    def shot(self, path):
        # Let transitions and toasts settle before the picture.
        time.sleep(0.4)
        self.s.screenshot(path)


def queue_dialog_answer(directory, paths):
    """Queues the answer of the next native open or save dialog of the e2e
    program (PALVORIA_E2E_DIALOG_ANSWERS): a list of paths, or None for
    "cancelled". Answers are taken in the order they were queued."""
    import json
    import os
    queue_dialog_answer.counter = getattr(queue_dialog_answer, "counter", 0) + 1
    name = os.path.join(directory, f"{queue_dialog_answer.counter:06d}.json")
    with open(name + ".tmp", "w") as f:
        json.dump(None if paths is None else [str(p) for p in paths], f)
    os.replace(name + ".tmp", name)


def connect_through_ui(page, name, base, username, password):
    """From the connection list: add a connection, connect, sign in, and wait
    for the main window of the session."""
    page.wait_text("Connections")
    page.press("New connection")
    page.fill("Label", name)
    page.fill("Server address", base)
    page.fill("Username", username)
    page.press("Save")
    page.wait_text(name, "Connect")
    page.press("Connect")
    page.fill("Password", password)
    page.press("Sign in")
    page.wait_text("Signed in as " + username, "Back to connections")


def run_ui_check(name, flow, **fake_options):
    """The common frame of the UI checks: arguments, a fake Seafile server with
    its seed data (and `fake_options`), the e2e program under WebKitWebDriver
    with a throwaway data directory, and the exit status.
    `flow(page, fake, out_dir, check)`; `page.program` is the program's path."""
    import argparse
    import os
    import sys
    import tempfile
    import traceback

    from checks import check, exit_status, failures
    from fake_seafile import FakeSeafile
    from webdriver import Driver

    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--server-version", default=None,
                    help="the version the fake server reports and behaves as (its default otherwise)")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a display and a session bus: run under scripts/test-env.sh", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix=f"palvoria-e2e-{name}-") as scratch:
        options = {**fake_options, **({"version": a.server_version} if a.server_version else {})}
        with FakeSeafile(scratch, **options) as fake:
            # The program inherits these through the WebDriver process.
            os.environ["PALVORIA_E2E_CA"] = fake.ca
            os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
            dialog_dir = os.path.join(scratch, "dialog-answers")
            os.makedirs(dialog_dir)
            os.environ["PALVORIA_E2E_DIALOG_ANSWERS"] = dialog_dir
            driver = Driver(os.path.join(a.out, "webdriver.log"))
            session = None
            try:
                session = driver.new_session(a.program, ["--automation"], timeout=60)
                session.wait_for("return !!window.__PALVORIA_IPC__ && document.readyState === 'complete';")
                page = Page(session)
                # page.answer_dialog(paths): the next native dialog's answer.
                page.answer_dialog = lambda paths: queue_dialog_answer(dialog_dir, paths)
                page.scratch = scratch
                page.program = a.program
                try:
                    flow(page, fake, a.out, check)
                except WebDriverError:
                    session.screenshot(os.path.join(a.out, "failure.png"))
                    raise
            except WebDriverError as e:
                traceback.print_exc()
                failures.append(str(e))
            finally:
                if session:
                    session.delete()
                driver.close()
    return exit_status()


def form_of(entry):
    """A logged request's form body as a list of (key, value) pairs."""
    return entry.get("form") or []


def requests_to(log, method, path_prefix):
    return [e for e in log if e["method"] == method and e["path"].startswith(path_prefix)]
