#!/usr/bin/env python3
"""End-to-end check of the libraries tab and the system-library tab, driven
like a user through the real program against the fake Seafile server: list
the libraries, sort them by size, search by name, open a library, walk into a
folder, download a file (the save dialog answered by the test), rename the
library, move it to the trash, restore it from the trash, and upload a file to
the system library; then the same views in Hungarian. Screenshots go to the
output folder; the fake server's request log shows what the program sent."""
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD  # noqa: E402
from ui import connect_through_ui, form_of, requests_to, run_ui_check  # noqa: E402

LIBS = "/api/v2.1/admin/libraries/"
TRASH = "/api/v2.1/admin/trash-libraries/"
SYSTEM = "/api/v2.1/admin/system-library/"
LIB_NAME = "Jelentések"          # a seeded library on the first page
NEW_NAME = "Jelentések 2024"
FOLDER_NAME = "Dokumentumok"     # a folder of its seeded tree
FILE_NAME = "Jegyzet.txt"        # a file in that folder
SEARCH_TEXT = "projekt"          # matches "Projekt Alfa" only; "Régi projekt" is in the trash
LARGEST = "Fotók 2023"           # the largest seeded library
UPLOAD_NAME = "welcome-e2e.txt"


def q(text):
    return urllib.parse.quote_plus(text, safe="-._~")


def choose(page, select_label, value):
    """Picks an option of a native select the way a user does: click the option."""
    option = page.css(f'select[aria-label="{select_label}"] option[value="{value}"]')
    page.click(option)


def wait_first_row(page, text, timeout=20):
    """The first table row's text once it contains `text` (or whatever it is at the timeout)."""
    deadline = time.time() + timeout
    while True:
        rows = page.texts("tbody tr")
        if (rows and text in rows[0]) or time.time() > deadline:
            return rows[0] if rows else ""
        time.sleep(0.2)


def wait_rows_with(page, text, timeout=20):
    deadline = time.time() + timeout
    while True:
        rows = page.texts("tbody tr")
        if any(text in r for r in rows) or time.time() > deadline:
            return rows
        time.sleep(0.2)


def dismiss_toasts(page):
    """Closes the toasts the way a user does, so they cover no button of the page."""
    for _ in range(10):
        buttons = page.s.execute('return [...document.querySelectorAll("button[aria-label=Dismiss]")];') or []
        if not buttons:
            return
        page.click(buttons[0])
        time.sleep(0.2)


def library_id(fake, name):
    with fake.lock:
        return next(rid for rid, lib in fake.libraries.items() if lib["name"] == name)


def flow(page, fake, out, check):
    def shot(name):
        path = os.path.join(out, name)
        page.shot(path)
        check(os.path.getsize(path) > 0, f"screenshot {name}")

    # A Pro server lets the library detail list folder contents.
    if "seafile-pro" not in fake.features:
        fake.features.append("seafile-pro")
    rid = library_id(fake, LIB_NAME)
    connect_through_ui(page, "E2E server", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)
    fake.taken()

    # ---- the list: one page of 25 in the server's order
    page.press("Libraries")
    page.wait_text("Deleted libraries", "Page 1", LIB_NAME)
    listed = page.texts("tbody tr")
    check(len(listed) == 25, f"the first page shows 25 rows ({len(listed)})")
    row = next((r for r in listed if LIB_NAME in r), "")
    check("Kovács Anna" in row and "48.3 MB" in row and "212 files" in row and "Writable" in row,
          f"a seeded row shows owner, size, file count and status ({row})")
    gets = [e["path"] for e in requests_to(fake.taken(), "GET", LIBS)]
    check(gets == [LIBS + "?page=1&per_page=25"], f"one page of 25 asked for ({gets})")
    shot("libraries-list-en.png")

    # ---- sort by size: the server orders
    choose(page, "Sort by", "size")
    first = wait_first_row(page, LARGEST)
    gets = [e["path"] for e in requests_to(fake.taken(), "GET", LIBS)]
    check(gets == [LIBS + "?page=1&per_page=25&order_by=size"], f"the size order asked of the server ({gets})")
    check(LARGEST in first, f"the largest library comes first ({first})")
    choose(page, "Sort by", "")
    page.wait_text(LIB_NAME)
    fake.taken()

    # ---- search by name: trimmed, every match at once
    page.type(page.field("Part of the library name"), f"  {SEARCH_TEXT} ")
    page.press("Search")
    page.wait_text("Clear search", "1 match", "Projekt Alfa",
                   "Search runs over the whole server and shows every match at once.")
    gets = [e["path"] for e in requests_to(fake.taken(), "GET", LIBS)]
    check(gets == [LIBS + "?name=" + q(SEARCH_TEXT)], f"the trimmed name searched for ({gets})")
    found = page.texts("tbody tr")
    check(len(found) == 1 and "Projekt Alfa" in found[0], f"only the match is shown ({found})")
    shot("libraries-search-en.png")
    page.press("Clear search")
    page.wait_text("Page 1", LIB_NAME, gone=("Clear search",))
    fake.taken()

    # ---- open a library and walk into a folder
    page.click(page.row_button(LIB_NAME, "Details"))
    page.wait_text("Back to libraries", "Library details", rid, "Version history retention", FOLDER_NAME,
                   "README.md")
    log = fake.taken()
    check(any(e["path"] == f"{LIBS}{rid}/dirents/?parent_dir=%2F" for e in log),
          f"the root folder listed ({[e['path'] for e in log]})")
    check(any(e["path"] == f"{LIBS}{rid}/history-limit/" for e in log), "the history rule read")
    page.press(FOLDER_NAME)
    page.wait_text(FILE_NAME, "Összefoglaló.docx", "3 items")
    want = f"{LIBS}{rid}/dirents/?parent_dir=" + q(f"/{FOLDER_NAME}/")
    log = fake.taken()
    check(any(e["path"] == want for e in log), f"the folder listed ({[e['path'] for e in log]})")
    shot("library-detail-en.png")

    # ---- download a file: the save dialog is answered with a path in the scratch folder
    target = os.path.join(page.scratch, "downloaded-" + FILE_NAME)
    page.answer_dialog([target])
    page.click(page.row_button(FILE_NAME, "Download"))
    page.wait_text(f"Saved to {target}.")
    with fake.lock:
        wanted = fake.library_files[rid][f"/{FOLDER_NAME}/{FILE_NAME}"]["data"]
    got = open(target, "rb").read() if os.path.isfile(target) else None
    check(got == wanted, f"the file was written with the server's bytes ({got!r})")
    log = fake.taken()
    check(any(e["path"] == f"{LIBS}{rid}/dirent/?path=" + q(f"/{FOLDER_NAME}/{FILE_NAME}") + "&dl=1"
              for e in log), f"the download link asked for ({[e['path'] for e in log]})")

    # ---- rename
    page.press("Rename")
    page.fill("New name", NEW_NAME)
    page.press("Save")
    page.wait_text(f"Renamed to {NEW_NAME}.")
    puts = requests_to(fake.taken(), "PUT", LIBS)
    check(len(puts) == 1 and puts[0]["path"] == f"{LIBS}{rid}/" and form_of(puts[0]) == [("name", NEW_NAME)],
          f"the rename form ({[(p['path'], form_of(p)) for p in puts]})")
    check(fake.libraries[rid]["name"] == NEW_NAME, "the server holds the new name")

    # ---- move to the trash, then restore it
    page.press("Delete")
    page.wait_text("Delete library", "This step is not permanent.")
    page.press("Move to trash")
    page.wait_text(f"{NEW_NAME} moved to the trash.", "Deleted libraries", gone=("Back to libraries",))
    dels = requests_to(fake.taken(), "DELETE", LIBS)
    check([e["path"] for e in dels] == [f"{LIBS}{rid}/"], f"the library deleted ({[e['path'] for e in dels]})")
    page.press("Deleted libraries")
    page.wait_text("Empty the trash", NEW_NAME, "Régi projekt")
    shot("libraries-trash-en.png")
    dismiss_toasts(page)
    page.click(page.row_button(NEW_NAME, "Restore"))
    page.wait_text(f"{NEW_NAME} restored from the trash.")
    log = fake.taken()
    check([e["path"] for e in requests_to(log, "PUT", TRASH)] == [f"{TRASH}{rid}/"],
          f"the restore sent ({[e['path'] for e in log]})")
    check(rid in fake.libraries, "the server holds the library again")

    # ---- upload a file to the system library
    page.press("System library")
    page.wait_text("My Library Template", "Upload files", "Welcome.md", "Version history retention")
    local = os.path.join(page.scratch, UPLOAD_NAME)
    with open(local, "wb") as f:
        f.write(b"Hello from the end-to-end test\n")
    fake.taken()
    page.answer_dialog([local])
    page.press("Upload files")
    page.wait_text(f"Uploaded: {UPLOAD_NAME}")
    # The browser reloads its folder after the batch: the new file is listed.
    check(any(UPLOAD_NAME in r for r in wait_rows_with(page, UPLOAD_NAME)), "the browser lists the uploaded file")
    log = fake.taken()
    check(any(e["path"] == SYSTEM + "upload-link/?path=%2F" for e in log),
          f"an upload link for the top folder asked for ({[e['path'] for e in log]})")
    with fake.lock:
        stored = fake.library_files[fake.system_repo_id].get("/" + UPLOAD_NAME)
    check(stored is not None and stored["data"] == b"Hello from the end-to-end test\n", "the server holds the upload")
    shot("system-library-en.png")

    # ---- Hungarian
    page.press("Magyar")
    page.wait_text("Fájlok feltöltése", "Verziótörténet megőrzése", gone=("Upload files",))
    shot("system-library-hu.png")
    page.press("Könyvtárak")
    # The tab kept the trash scope it was left in.
    page.wait_text("A kuka ürítése")
    shot("libraries-trash-hu.png")
    page.press("Aktív")
    # The restored library went back to the end of the server's list; the second seeded one is on page 1.
    page.wait_text("Törölt könyvtárak", "1. lap", "Projekt Alfa", "Tulajdonos", "Tárhely")
    shot("libraries-list-hu.png")
    page.click(page.row_button("Projekt Alfa", "Részletek"))
    page.wait_text("Vissza a könyvtárakhoz", "A könyvtár adatai", FOLDER_NAME)
    shot("library-detail-hu.png")


if __name__ == "__main__":
    sys.exit(run_ui_check("libraries", flow))
