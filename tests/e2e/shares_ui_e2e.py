#!/usr/bin/env python3
"""End-to-end check of the shares tab and the access panel, driven like a user
through the real program against the fake Seafile server: build the share map
and watch its progress bar move, switch to the access grid, export the report
through the native save dialog (answered by this script) and read the workbook
back; then open an account's access panel and sever one of its direct shares.
Screenshots go to the output folder; the fake server's log and state show what
the program sent."""
import os
import re
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_seafile  # noqa: E402
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD, NO_ROUTE  # noqa: E402
from ui import connect_through_ui, form_of, requests_to, run_ui_check  # noqa: E402

SHARES = "/api/v2.1/admin/shares/"
COMMON = "Közös dokumentumok"
ANNA = "anna.kovacs@example.org"
EXTRA_LIBRARIES = 60
LOOKUP_DELAY_S = 0.12
PAGE_DELAY_S = 0.8

_PROGRESS = """
const bar = document.querySelector('[role="progressbar"]');
if (!bar) return null;
return [bar.getAttribute('aria-label'), bar.getAttribute('aria-valuenow'),
        bar.parentElement.innerText.replace(/\\s+/g, ' ').trim()];
"""

_SEVER_IN_ROW = """
const [library, pathText] = arguments;
const row = [...document.querySelectorAll('[data-access-row]')].find(r => r.innerText.includes(library));
if (!row) return null;
const line = [...row.querySelectorAll('div')].find(d => d.children.length === 2 &&
  (d.firstElementChild.textContent || '').trim() === pathText);
return line ? line.querySelector('button') : null;
"""


def slow_share_lookups(fake, method, path, query, form, account):
    """Holds the library pages and every share lookup a little, so both
    phases of the scan last long enough to watch."""
    if method == "GET" and path == SHARES:
        time.sleep(LOOKUP_DELAY_S)
    if method == "GET" and path == "/api/v2.1/admin/libraries/" and "page" in query:
        time.sleep(PAGE_DELAY_S)
    return NO_ROUTE


def library_json(fake, rid):
    lib = fake.libraries[rid]
    return {"id": rid, "name": lib["name"], "owner": lib["owner"], "owner_name": fake._user_name(lib["owner"]),
            "owner_contact_email": "", "encrypted": lib["encrypted"], "size": lib["size"], "file_count": 3,
            "status": "normal", "last_modified": "2024-06-01T09:00:00+00:00"}


def library_pages(fake, method, path, query, form, account):
    """The library list and the owner search, for a fake that has no libraries area of its own."""
    if method != "GET" or path != "/api/v2.1/admin/libraries/":
        return NO_ROUTE
    with fake.lock:
        ids = list(fake.libraries)
    if "owner" in query:
        owner = query["owner"][0]
        return {"name": owner, "repos": [library_json(fake, rid) for rid in ids
                                         if fake.libraries[rid]["owner"] == owner]}
    page, per_page = int(query.get("page", ["1"])[0]), int(query.get("per_page", ["100"])[0])
    start = (page - 1) * per_page
    return {"repos": [library_json(fake, rid) for rid in ids[start:start + per_page]],
            "page_info": {"has_next_page": start + per_page < len(ids), "current_page": page}}


def sheet_names(workbook):
    return re.findall(r'<sheet [^>]*name="([^"]+)"', workbook)


def flow(page, fake, out, check):
    def shot(name):
        path = os.path.join(out, name)
        page.shot(path)
        check(os.path.getsize(path) > 0, f"screenshot {name}")

    # More libraries, each shared to someone, and slower lookups: the scan
    # then takes a few seconds and its progress can be seen moving.
    for i in range(EXTRA_LIBRARIES):
        rid = fake.add_library(f"Projekt {i:02d}", ADMIN_EMAIL)
        fake.share_to_user(rid, f"{fake_seafile.SEED_USERS[i % len(fake_seafile.SEED_USERS)][0]}@example.org",
                           ("r", "rw", "admin")[i % 3])
    fake_seafile.AREA_ROUTES.insert(0, slow_share_lookups)
    # Answered only when no area module of the fake serves the library list.
    fake_seafile.AREA_ROUTES.append(library_pages)
    libraries = len(fake.libraries)

    connect_through_ui(page, "E2E server", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)
    fake.taken()

    # The share map: load it and sample the progress bar while it runs.
    page.press("Shares")
    page.wait_text("Sharing map", "Load the map", "two requests per library")
    shot("shares-empty-en.png")
    page.press("Load the map")
    samples, shot_taken = [], False
    deadline = time.time() + 60
    while time.time() < deadline:
        state = page.s.execute(_PROGRESS)
        if state is None:
            if samples:
                break
        else:
            samples.append(tuple(state))
            if not shot_taken and state[0] == "Reading shares" and int(state[1] or 0) >= 20:
                page.s.screenshot(os.path.join(out, "shares-progress-en.png"))
                shot_taken = True
        time.sleep(0.1)
    percents = sorted({int(s[1]) for s in samples if s[0] == "Reading shares" and s[1] is not None})
    check(len(percents) >= 3 and percents[-1] > percents[0],
          f"the progress bar moved through the share lookups ({percents})")
    check(samples and samples[0][0] == "Fetching the library list" and samples[0][1] is None,
          f"the scan starts with the library list, its bar without a value ({samples[:2]})")
    check(any(f" {n}/{2 * libraries}" in s[2] for s in samples for n in range(1, 2 * libraries)),
          f"the detail counts the lookups out of {2 * libraries} ({samples[-3:]})")
    check(shot_taken, "a screenshot of the running scan")

    body = page.wait_text("Refreshed", COMMON, gone=("Reading shares",), timeout=60)
    # The figure cards write their labels in capitals.
    check("LIBRARIES SCANNED" in body.upper(), "the summary shows the scanned libraries")
    log = fake.taken()
    lookups = requests_to(log, "GET", SHARES)
    check(len(lookups) == 2 * libraries, f"two share lookups per library ({len(lookups)} for {libraries})")
    check(str(libraries) in body, f"the summary counts {libraries} libraries")
    paint = page.s.execute("const t = document.querySelector('[data-testid=share-map-table]');"
                           " return t && t.getAttribute('data-paint-ms');")
    print(f"share map: reply to painted table in {paint} ms", flush=True)
    check(paint is not None, "the table recorded how long it took to paint")
    shot("shares-map-en.png")

    # The grid: people against libraries, after the groups' members are looked up.
    page.press("Grid")
    page.wait_text("people in the grid", "Writable", "Read-only", gone=("Resolving group members",))
    check(any("/members/" in e["path"] for e in fake.taken()), "the grid looked up the groups' members")
    shot("shares-grid-en.png")

    # Export: the save dialog answered with a path, then the workbook read back.
    target = os.path.join(page.scratch, "report.xlsx")
    page.answer_dialog([target])
    page.press("Export (.xlsx)")
    page.wait_text(f"Saved to {target}.")
    shot("shares-exported-en.png")
    check(os.path.isfile(target), "the workbook was written")
    with zipfile.ZipFile(target) as z:
        names = sheet_names(z.read("xl/workbook.xml").decode())
        strings = z.read("xl/sharedStrings.xml").decode() if "xl/sharedStrings.xml" in z.namelist() else ""
    check(names == ["Shares", "Grid", "Coverage"], f"three sheets in order ({names})")
    for text in (COMMON, "Kovács Anna", "Read and write", "Libraries scanned", str(libraries), "Via group"):
        check(text in strings, f"the workbook holds {text!r}")

    # A share level changed in the library detail's access card, then undone from the toast.
    common_id = next(rid for rid, lib in fake.libraries.items() if lib["name"] == COMMON)
    bela = "bela.nagy@example.org"
    page.press("Libraries")
    page.click(page.row_button(COMMON, "Details"))
    page.wait_text("Back to libraries", "Nagy Béla")
    fake.taken()
    page.click(page.row_button("Nagy Béla", "Set to Read and write"))
    page.wait_text("Nagy Béla: permission is now Read and write.")
    puts = requests_to(fake.taken(), "PUT", SHARES)
    check(len(puts) == 1 and ("permission", "rw") in form_of(puts[0]) and ("share_to", bela) in form_of(puts[0]),
          f"the level change sent as a form ({[form_of(p) for p in puts]})")
    check(any(w == bela and lib == common_id and perm == "rw" for w, lib, perm in fake.user_shares),
          "the server holds the new level")
    shot("share-level-changed-en.png")
    page.press("Undo")
    page.wait_text("Nagy Béla: permission restored to Read only.")
    puts = requests_to(fake.taken(), "PUT", SHARES)
    check(len(puts) == 1 and ("permission", "r") in form_of(puts[0]),
          f"the undo sends the old level ({[form_of(p) for p in puts]})")
    check(any(w == bela and lib == common_id and perm == "r" for w, lib, perm in fake.user_shares),
          "the server holds the old level again")

    # The access panel of Kovács Anna: sever her direct share of the common library.
    page.press("Users")
    page.click(page.row_button(ANNA, "Details"))
    page.wait_text("Permissions", COMMON, "Direct share — Read and write", "Own library")
    shot("access-panel-en.png")
    fake.taken()
    sever = page._wait_element(_SEVER_IN_ROW, COMMON, "Direct share — Read and write", what="Sever of the direct share")
    # Away from the corner where the export's toast still shows.
    page.s.execute("arguments[0].scrollIntoView({block: 'center'});", sever)
    page.click(sever)
    page.wait_text("Sever access", "This revokes the direct share on this library.")
    shot("access-sever-confirm-en.png")
    page.press("Sever", '[role="dialog"]')
    page.wait_text("Permissions", gone=("Direct share — Read and write", "Sever access"))
    deletes = requests_to(fake.taken(), "DELETE", SHARES)
    check(len(deletes) == 1 and form_of(deletes[0]) == [("repo_id", common_id), ("path", "/"),
                                                        ("share_type", "user"), ("share_to", ANNA)],
          f"one share removed, sent as a form ({[form_of(d) for d in deletes]})")
    check(not any(w == ANNA and rid == common_id for w, rid, _ in fake.user_shares),
          "the server no longer shares the library with her")
    shot("access-severed-en.png")

    # Hungarian: the panel and the shares tab in the other language.
    page.press("Magyar")
    page.wait_text("Jogosultságok")
    shot("access-panel-hu.png")


if __name__ == "__main__":
    sys.exit(run_ui_check("shares", flow))
