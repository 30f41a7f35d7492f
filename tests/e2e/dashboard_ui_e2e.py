#!/usr/bin/env python3
"""End-to-end check of the server tab, driven like a user through the real
program against the fake Seafile server as a Professional Edition server:
add a connection with a disk capacity and connect; the figures, the storage
bar against the capacity, the statistics charts over 7, 30 and 90 days (a
hovered point shows its tooltip; each range asks the server for exactly its
window), the devices a page at a time; the same in Hungarian. Then the
program is closed and started again on the same data: the range picked last
is where the statistics start. Last, the server turns into a Community
Edition server, whose statistics all fail in their own cards. Screenshots go
to the output folder."""
import argparse
import datetime
import os
import sys
import tempfile
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import check, exit_status, failures  # noqa: E402
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD, FakeSeafile  # noqa: E402
from ui import Page  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402

PRO_FEATURES = ("seafile-basic", "seafile-pro", "file-search")
STATISTICS = "/api/v2.1/admin/statistics/"
DEVICES = "/api/v2.1/admin/devices/"
NAME = "Dashboard server"
WINDOW_FORMAT = "%Y-%m-%d %H:%M:%S"

# The hit rectangles of one chart card (cards in order: storage, active
# users, file operations, traffic).
_HITS = """
const cards = document.querySelectorAll('[data-chart-card]');
const card = cards[arguments[0]];
return card ? [...card.querySelectorAll('[data-part=hit]')] : [];
"""


def windows(log):
    """(series, days) of every statistics request in the log."""
    out = []
    for e in log:
        if e["method"] != "GET" or not e["path"].startswith(STATISTICS):
            continue
        parts = urllib.parse.urlsplit(e["path"])
        q = urllib.parse.parse_qs(parts.query)
        start = datetime.datetime.strptime(q["start"][0], WINDOW_FORMAT)
        end = datetime.datetime.strptime(q["end"][0], WINDOW_FORMAT)
        span = (end - start).total_seconds()
        out.append((parts.path[len(STATISTICS):-1], span / 86400 if span % 86400 == 0 else span,
                    "%20" in parts.query and "+" not in parts.query))
    return out


def hits(page, card):
    # A chart redrawn while its elements are handed over leaves stale references: ask again.
    for attempt in range(5):
        try:
            return page.s.execute(_HITS, card) or []
        except WebDriverError as e:
            if "stale element" not in str(e) or attempt == 4:
                raise
            time.sleep(0.2)


def hit_count(page, card):
    return page.s.execute(_HITS.replace("return card ? [...card.querySelectorAll('[data-part=hit]')] : [];",
                                        "return card ? card.querySelectorAll('[data-part=hit]').length : 0;"),
                          card) or 0


def hover(page, element):
    """Moves the mouse onto `element`; WebDriver actions, or the pointer
    events a move would fire when the driver cannot aim at SVG shapes."""
    try:
        page.s._call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": element, "x": 0, "y": 0}]}]})
    except WebDriverError:
        page.s.execute("arguments[0].dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));", element)


def tooltip(page, card, timeout=5):
    deadline = time.time() + timeout
    while time.time() < deadline:
        text = page.s.execute("const t = document.querySelectorAll('[data-chart-card]')[arguments[0]]"
                              "?.querySelector('[role=tooltip]'); return t ? t.innerText : null;", card)
        if text:
            return text
        time.sleep(0.2)
    return None


def scroll_to(page, selector, index=0):
    page.s.execute("document.querySelectorAll(arguments[0])[arguments[1]]?.scrollIntoView({block: 'center'});",
                   selector, index)
    time.sleep(0.3)


def hover_tooltip(page, card, index):
    scroll_to(page, "[data-chart-card]", card)
    element = hits(page, card)[index]
    hover(page, element)
    text = tooltip(page, card)
    if text is None:
        page.s.execute("arguments[0].dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));", element)
        text = tooltip(page, card)
    return text


def wait_points(page, card, count, timeout=20):
    deadline = time.time() + timeout
    while True:
        n = hit_count(page, card)
        if n == count or time.time() > deadline:
            return n
        time.sleep(0.2)


def stat(page, label):
    return page.s.execute("return document.querySelector(`[data-stat='${arguments[0]}'] [data-part=value]`)"
                          "?.textContent ?? null;", label)


def pressed(page, label):
    return page.s.execute(
        "return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0])"
        "?.getAttribute('aria-pressed');", label)


def shot(page, out, name):
    path = os.path.join(out, name)
    page.shot(path)
    check(os.path.getsize(path) > 0, f"screenshot {name}")


def add_connection(page, base):
    page.wait_text("Connections")
    page.press("New connection")
    page.fill("Label", NAME)
    page.fill("Server address", base)
    page.fill("Username", ADMIN_EMAIL)
    page.fill("Disk capacity (GB, optional)", "100")
    page.press("Save")
    page.wait_text(NAME, "Connect")


def connect(page, signed_in="Signed in as " + ADMIN_EMAIL):
    """Connect from the list; the password only when the stored sign-in is gone."""
    page.press("Connect")
    deadline = time.time() + 20
    while signed_in not in page.body_text():
        if page.s.execute("return !!document.querySelector('input[type=password]');"):
            page.fill("Password", ADMIN_PASSWORD)
            page.press("Sign in")
            break
        if time.time() > deadline:
            break
        time.sleep(0.2)
    page.wait_text(signed_in)


def first_visit(page, fake, out):
    add_connection(page, fake.base_url)
    connect(page)

    # Figures: 31 accounts (28 active), 6 libraries, 4 groups, 30 devices.
    page.wait_text("28 / 31", "48,213", "Palvoria Teszt Kft.", "4 connected now", "62.5 GB",
                   "63% · of 100 GB (configured)")
    check(stat(page, "Edition") == "PRO" and stat(page, "Version") == "11.0.3",
          f"version and edition ({stat(page, 'Version')}, {stat(page, 'Edition')})")
    body = page.body_text()
    check("seafile-pro" in body and "file-search" in body, "the capabilities are listed")
    check("Bulk operations log" in body, "the bulk run log sits on the tab")
    check(page.s.execute("return document.querySelector('[role=progressbar]')?.getAttribute('aria-valuenow');")
          == "63", "the storage bar shows 63 % of the configured capacity")

    # The statistics start at the profile's range (30 days).
    check(wait_points(page, 1, 30) == 30, "30 days of active users are drawn")
    check(pressed(page, "30 days") == "true", "30 days is the chosen range")
    page.wait_text("File operations · Reads: ")
    shot(page, out, "server-tab-en.png")

    for days in (7, 30, 90):
        fake.taken()
        page.press(f"{days} days")
        got = wait_points(page, 1, days)
        check(got == days, f"{days} days: {days} points of active users ({got})")
        check(hit_count(page, 3) == days, f"{days} days: {days} traffic bars")
        log = fake.taken()
        asked = windows(log)
        check(sorted(s for s, _, _ in asked) == ["active-users", "file-operations", "system-traffic",
                                                  "total-storage"]
              and all(span == days and blank for _, span, blank in asked),
              f"{days} days: four requests, each a window of {days} days with %20 ({asked})")
        text = hover_tooltip(page, 3, days // 2)
        check(text is not None and "web " in text and " · sync " in text and "Upload" in text,
              f"{days} days: hovering a traffic bar shows its tooltip ({text!r})")
        shot(page, out, f"chart-{days}-en.png")
        text = hover_tooltip(page, 0, days // 3)
        check(text is not None and "GB" in text, f"{days} days: hovering the storage line shows GB ({text!r})")
        shot(page, out, f"chart-{days}-storage-en.png")

    # The table view of a chart.
    page.press("Table", "[data-chart-card='Active users']")
    rows = page.texts("[data-chart-card='Active users'] tbody tr")
    check(len(rows) == 90, f"the active users table has 90 rows ({len(rows)})")
    scroll_to(page, "[data-chart-card]", 1)
    shot(page, out, "table-90-en.png")
    page.press("Chart", "[data-chart-card='Active users']")

    # Devices: 25 on the first page, 5 on the second.
    fake.taken()
    devices = page.texts("[data-card=devices] tbody tr")
    check(len(devices) == 25, f"the first devices page holds 25 ({len(devices)})")
    page.press("Next", "[data-card=devices]")
    deadline = time.time() + 20
    while len(page.texts("[data-card=devices] tbody tr")) != 5 and time.time() < deadline:
        time.sleep(0.2)
    devices = page.texts("[data-card=devices] tbody tr")
    check(len(devices) == 5 and "windows-26" in devices[0], f"the second page holds the last 5 ({devices})")
    asked = [e["path"] for e in fake.taken() if e["path"].startswith(DEVICES)]
    check(asked == [DEVICES + "?page=2&per_page=25"], f"page 2 asked for, 25 a page ({asked})")
    check(any("—" in d for d in devices), "a device never seen shows —")
    scroll_to(page, "[data-card=devices]")
    shot(page, out, "devices-page2-en.png")
    page.press("Previous", "[data-card=devices]")
    page.wait_text("windows-01", gone=("windows-26",))

    # Hungarian: the same tab.
    page.press("Magyar")
    page.wait_text("Statisztika", "Eszközök", "Tárhely alakulása", "63% · a beállított 100 GB kapacitásból")
    check(wait_points(page, 1, 90) == 90, "Hungarian: the 90 days stay chosen")
    text = hover_tooltip(page, 2, 45)
    check(text is not None and "Hozzáadva" in text, f"Hungarian: the file operations tooltip ({text!r})")
    shot(page, out, "chart-90-hu.png")
    page.s.execute("window.scrollTo(0, 0);")
    shot(page, out, "server-tab-hu.png")
    page.press("Következő", "[data-card=devices]")
    page.wait_text("windows-26")
    scroll_to(page, "[data-card=devices]")
    shot(page, out, "devices-page2-hu.png")
    page.press("English")
    page.wait_text("Statistics")


def second_visit(page, fake, out):
    """After a restart on the same data: the range picked last (90) is kept."""
    page.wait_text(NAME)
    fake.taken()
    connect(page)
    check(wait_points(page, 1, 90) == 90, "after the restart the statistics start at 90 days")
    check(pressed(page, "90 days") == "true", "after the restart 90 days is the chosen range")
    asked = windows(fake.requests())
    check(sorted(s for s, span, _ in asked if span == 90) == ["active-users", "file-operations",
                                                              "system-traffic", "total-storage"],
          f"the four series are asked for over 90 days ({asked})")
    scroll_to(page, "[data-chart-card]", 0)
    shot(page, out, "restart-90-en.png")

    # A Community Edition server: no statistics, each card says so.
    page.press("Back to connections")
    fake.features[:] = [f for f in fake.features if f != "seafile-pro"]
    fake.taken()
    connect(page)
    deadline = time.time() + 20
    while stat(page, "Edition") != "CE" and time.time() < deadline:
        time.sleep(0.2)
    check(stat(page, "Edition") == "CE", f"the edition reads CE ({stat(page, 'Edition')})")
    page.wait_text("28 / 31")
    check(stat(page, "License") == "None", f"no licence on the Community Edition ({stat(page, 'License')})")
    deadline = time.time() + 20
    while page.body_text().count("The server returned an unexpected response.") < 4 and time.time() < deadline:
        time.sleep(0.2)
    check(page.body_text().count("The server returned an unexpected response.") == 4,
          "Community Edition: each of the four statistics cards shows its error")
    stats = [e for e in fake.taken() if e["path"].startswith(STATISTICS)]
    check(len(stats) >= 4, f"Community Edition: the four series were asked for ({len(stats)})")
    scroll_to(page, "[data-chart-card]", 0)
    shot(page, out, "community-edition-en.png")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a display and a session bus: run under scripts/test-env.sh", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="palvoria-e2e-dashboard-") as scratch:
        with FakeSeafile(scratch, features=PRO_FEATURES) as fake:
            os.environ["PALVORIA_E2E_CA"] = fake.ca
            os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
            driver = Driver(os.path.join(a.out, "webdriver.log"))
            try:
                for visit in (first_visit, second_visit):
                    session = driver.new_session(a.program, ["--automation"], timeout=60)
                    try:
                        session.wait_for("return !!window.__PALVORIA_IPC__ && document.readyState === 'complete';")
                        visit(Page(session), fake, a.out)
                    except WebDriverError:
                        session.screenshot(os.path.join(a.out, f"failure-{visit.__name__}.png"))
                        raise
                    finally:
                        session.delete()
            except WebDriverError as e:
                traceback.print_exc()
                failures.append(str(e))
            finally:
                driver.close()
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
