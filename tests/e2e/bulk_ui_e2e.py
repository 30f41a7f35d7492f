#!/usr/bin/env python3
"""End-to-end check of bulk offboarding and onboarding, driven like a user
through the real program against the fake Seafile server.

Offboarding (in English): a seeded account in two groups, with a direct
share, a share link and an upload link, owning two libraries (one of them
shared to a user and two groups). From its detail: the inventory, the new
owner (the leaving account cannot be picked), the dry-run review naming the
new owner as the picker showed them, with the line saying what the transfer
does to the shares (also in Hungarian), typing the identifier, the
execution's progress bar while the last step waits on the server, the result;
then the fake's state (memberships, shares and links gone, libraries
transferred, the account inactive), the requests the program sent, and the
run in the server tab's log with its steps.

The transfer depends on the server version (`--server-version`): on 12.0 and
later keep-shares starts unchecked and the transfer drops the shares; on 11.x,
which ignores `reshare`, the box is checked and locked, the review says the
shares stay, and the server keeps the user shares and the shares of the
groups the new owner is a member of.

Onboarding (in Hungarian): a new account created in the users tab, joined to
two groups; the library preview through the groups, the inline confirmation,
the result, the memberships on the fake and the log with both runs.
Screenshots go to the output folder."""
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_bulk  # noqa: E402
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD  # noqa: E402
from fake_shares import add_share_link  # noqa: E402
from ui import connect_through_ui, form_of, requests_to, run_ui_check  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

API = "/api/v2.1/admin/"
LEAVER = "bela.nagy@example.org"
LEAVER_NAME = "Nagy Béla"
LEAVER_PATH = urllib.parse.quote(LEAVER, safe="")
HEIR = "csilla.toth@example.org"
HEIR_NAME = "Tóth Csilla"
HEIR_CONTACT = "csilla@posta.example"
# The new owner as the picker shows them: name and contact address.
HEIR_LABEL = f"{HEIR_NAME} ({HEIR_CONTACT})"
NEWCOMER = "kata.uj@example.org"
NEWCOMER_NAME = "Új Kata"
NEWCOMER_PASSWORD = "Belépő-e2e-77"
EXTRA_LIBRARY = "Béla jegyzetei"
UPLOAD_FOLDER = "/Dokumentumok/"


def group_id(fake, name):
    return next(gid for gid, g in fake.groups.items() if g["name"] == name)


def library_id(fake, name):
    return next(rid for rid, lib in fake.libraries.items() if lib["name"] == name)


def prepare_leaver(fake):
    """Gives the seeded account what an offboarding has to undo, beside what
    the seed already gave it (an admin seat in Marketing, a read share of
    "Közös dokumentumok", a share link to "/régi.pptx", the library
    "Projekt Alfa"): a second group, a second library shared to a user and a
    group, and an upload link. Returns what the checks need."""
    with fake.lock:
        fake.groups[group_id(fake, "Fejlesztés")]["members"][LEAVER] = False
        extra = fake.add_library(EXTRA_LIBRARY, LEAVER)
        fake.libraries[extra].update({"status": "normal", "file_count": 4})
        fake.share_to_user(extra, "laura.papp@example.org", "rw")
        fake.group_shares.append((group_id(fake, "Support team"), extra, "r"))
        # The new owner is a member of Marketing, not of Support team.
        fake.group_shares.append((group_id(fake, "Marketing"), extra, "rw"))
        fake.users[HEIR]["contact_email"] = HEIR_CONTACT
        upload = add_share_link(fake, library_id(fake, "Projekt Alfa"), UPLOAD_FOLDER, LEAVER,
                                is_dir=True, upload=True)
        share = next(t for t, link in fake.share_links.items() if link["creator_email"] == LEAVER)
        owned = sorted(rid for rid, lib in fake.libraries.items() if lib["owner"] == LEAVER)
        shared = [rid for who, rid, _ in fake.user_shares if who == LEAVER]
    return {"extra": extra, "upload": upload, "share": share, "owned": owned, "shared": shared}


_SHOWN_TOAST_CLOSE = """
return [...document.querySelectorAll('[role=status] > button, [role=alert] > button')]
  .find(b => b.getClientRects().length > 0) || null;
"""


def dismiss_toasts(page):
    """Closes the toasts in the corner with their own close buttons, as a
    user does when one covers what they want to click."""
    for _ in range(10):
        close = page.s.execute(_SHOWN_TOAST_CLOSE)
        if not isinstance(close, dict):
            return
        page.click(close)
        time.sleep(0.2)


def click_centered(page, element):
    """Clicks an element after closing the toasts and scrolling it to the
    middle of the window."""
    dismiss_toasts(page)
    page.s.execute("arguments[0].scrollIntoView({block: 'center'});", element)
    time.sleep(0.2)
    page.click(element)


def disabled(page, element):
    return page.s.execute("return arguments[0].disabled;", element)


def wait_for(what, predicate, timeout=20):
    deadline = time.time() + timeout
    while True:
        value = predicate()
        if value or time.time() > deadline:
            return value
        time.sleep(0.1)


def progress(page):
    return page.s.execute("const b = document.querySelector('[role=progressbar]');"
                          "return b ? [b.getAttribute('aria-valuenow'), b.parentElement.innerText] : null;")


def paths(log):
    return [(e["method"], e["path"]) for e in log]


def flow(page, fake, out, check):
    def shot(name):
        path = os.path.join(out, name)
        page.shot(path)
        check(os.path.getsize(path) > 0, f"screenshot {name}")

    seeded = prepare_leaver(fake)
    check(len(seeded["owned"]) == 2 and len(seeded["shared"]) == 1,
          f"the leaving account owns two libraries and holds one direct share ({seeded})")
    connect_through_ui(page, "E2E server", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)
    page.press("Users")
    page.wait_text("31 users in total")
    page.fill("Search by email or name", "bela")
    page.wait_text("1 result", LEAVER_NAME)
    page.click(page.row_button(LEAVER, "Details"))
    page.wait_text("Back to users", LEAVER_NAME, "Marketing", "Fejlesztés")
    fake.wait_quiet()
    fake.taken()

    # ---------------------------------------------------------------- offboarding
    page.press("Offboard account")
    body = page.wait_text(f"Offboard {LEAVER_NAME}", "What the account has", "The account owns 2 libraries.")
    check("Remove from “Marketing”" in body and "Remove from “Fejlesztés”" in body,
          "the inventory lists both group removals")
    check("Revoke share on “Közös dokumentumok”" in body, "the inventory lists the direct share")
    check("Revoke link “régi.pptx”" in body and f"Revoke link “{UPLOAD_FOLDER}”" in body,
          "the inventory lists the share link and the upload link")
    check("Transfer owned libraries" not in body, "no transfer before a new owner is chosen")
    check("Deactivate the account" in body, "the inventory ends with the deactivation")
    check("Warnings" not in body, "a complete inventory carries no warning")
    planned = paths(fake.taken())
    expected = [("GET", f"{API}users/{LEAVER_PATH}/"),
                ("GET", f"{API}users/{LEAVER_PATH}/groups/"),
                ("GET", f"{API}users/{LEAVER_PATH}/beshared-repos/"),
                ("GET", f"{API}libraries/?owner={LEAVER_PATH}"),
                ("GET", f"{API}share-links/?page=1&per_page=100"),
                ("GET", f"{API}upload-links/?page=1&per_page=100")]
    check(planned == expected,
          f"the plan looks the account up, then reads groups, shares, owned libraries and both link lists ({planned})")
    shot("offboard-inventory-en.png")

    page.press("Next")
    page.wait_text("New owner of the libraries")
    next_button = page.button("Next")
    check(disabled(page, next_button), "Next stays disabled until a new owner is picked")
    keeps = not fake.transfer_honours_reshare
    keep = page.containing("label", "Keep the existing shares")
    box = page.s.execute("const b = arguments[0].querySelector('input[type=checkbox]');"
                         "return [b.checked, b.disabled];", keep)
    if keeps:
        check(box == [True, True], f"on {fake.version} keep-shares is checked and locked ({box})")
        check(f"This server (Seafile {fake.version}) keeps the existing shares on every transfer"
              in page.body_text(), "the hint says this server keeps the shares")
    else:
        check(box == [False, False], f"on {fake.version} keep-shares starts unchecked ({box})")
    page.fill("Search by email or name", "bela")
    page.wait_text("Nothing matches.")
    offered = page.s.execute("return [...document.querySelectorAll('button[aria-pressed]')]"
                             ".filter(b => b.textContent.includes(arguments[0])).length;", LEAVER_NAME)
    check(offered == 0, f"the leaving account is not offered as the new owner ({offered})")
    page.fill("Search by email or name", "csilla")
    page.click(page.containing("button[aria-pressed]", HEIR_NAME))
    wait_for("picked", lambda: not disabled(page, page.button("Next")))
    check(not disabled(page, page.button("Next")), "Next is enabled once an owner is picked")
    shot("offboard-owner-en.png")
    fake.taken()
    page.press("Next")

    body = page.wait_text("Dry run — review", "Transfer owned libraries")
    check("8 steps" in body, f"the reviewed plan holds 8 steps ({body[:400]!r})")
    check(f"Transfer “Projekt Alfa” to {HEIR_LABEL}" in body and f"Transfer “{EXTRA_LIBRARY}” to {HEIR_LABEL}" in body,
          "both owned libraries go to the new owner, named as the picker showed them")
    dropped = "The transfer drops the existing shares of 2 libraries, because keeping them is not chosen."
    kept = (f"This server (Seafile {fake.version}) keeps the existing shares on transfer: 2 libraries keep their"
            " shares to users, and their shares to groups the new owner is a member of.")
    if keeps:
        check(kept in body and "drops the existing shares" not in body, "the review says the libraries keep their shares")
    else:
        check(dropped in body and "keeps the existing shares" not in body,
              "the review says how many libraries lose their shares")
    replanned = requests_to(fake.taken(), "GET", f"{API}libraries/?owner=")
    check(len(replanned) == 1, "choosing the owner plans again")
    shot("offboard-review-en.png")
    page.press("Magyar")
    body = page.wait_text("Próbafuttatás — áttekintés", f"„Projekt Alfa” átadása neki: {HEIR_LABEL}")
    if keeps:
        check(f"Ez a szerver (Seafile {fake.version}) átadáskor megtartja a meglévő megosztásokat: 2 könyvtár"
              in body, "the Hungarian review says the libraries keep their shares")
    else:
        check("Az átadás 2 könyvtár meglévő megosztásait megszünteti" in body,
              "the Hungarian review says how many libraries lose their shares")
    shot("offboard-review-hu.png")
    page.press("English")
    page.wait_text("Dry run — review", gone=("Próbafuttatás — áttekintés",))

    page.press("Next")
    page.wait_text("Confirm and execute", "Login identifier")
    execute = page.button("Execute")
    check(disabled(page, execute), "Execute is disabled before the identifier is typed")
    confirm_label = "This executes the plan above. Type the account identifier to confirm:"
    page.fill(confirm_label, "bela.nagy")
    check(disabled(page, page.button("Execute")), "a partial identifier does not unlock Execute")
    page.fill(confirm_label, " BELA.Nagy@example.org ")
    check(wait_for("typed", lambda: not disabled(page, page.button("Execute"))),
          "the identifier in another case with blanks unlocks Execute")
    shot("offboard-confirm-en.png")

    # The steps come slowly and the deactivation waits on the server, so the
    # bar is seen at 7 of 8.
    fake.taken()
    for method in ("DELETE", "PUT", "POST"):
        fake_bulk.hold(fake, method, r"/api/v2\.1/admin/.*", delay=0.15, closed=False)
    gate = fake_bulk.hold(fake, "PUT", rf"/api/v2\.1/admin/users/{LEAVER_PATH}/")
    page.press("Execute")
    try:
        bar = wait_for("the bar at 7/8", lambda: (p := progress(page)) and p[0] == "88" and p)
        check(bool(bar) and "Executing steps" in bar[1] and "7/8 · 88%" in bar[1],
              f"the progress bar shows 7 of 8 steps while the last one runs ({bar or progress(page)})")
        check(wait_for("held", fake.bulk_held.is_set, timeout=5), "the deactivation waits on the server meanwhile")
        check(progress(page)[0] == "88", "the bar stays at 7 of 8 while the last step waits")
        shot("offboard-progress-en.png")
    finally:
        gate.set()
        fake_bulk.release_all(fake)

    body = page.wait_text("Result", "Every step succeeded.", "The run is recorded on the Server tab's bulk log as #1.")
    check(f"{LEAVER_NAME} offboarded — the account is deactivated." in body, "the success toast shows")
    check(f"Transfer “{EXTRA_LIBRARY}” to {HEIR_LABEL}" in body, "the result names the new owner as picked")
    shot("offboard-result-en.png")

    ran = fake.taken()
    writes = [(m, p, sorted(form_of(e))) for e in ran for m, p in [(e["method"], e["path"])] if m != "GET"]
    marketing, development = group_id(fake, "Marketing"), group_id(fake, "Fejlesztés")
    projekt = library_id(fake, "Projekt Alfa")
    expected = [
        ("DELETE", f"{API}groups/{marketing}/members/{LEAVER_PATH}/", []),
        ("DELETE", f"{API}groups/{development}/members/{LEAVER_PATH}/", []),
        ("DELETE", f"{API}shares/", sorted([("repo_id", seeded["shared"][0]), ("path", "/"),
                                            ("share_type", "user"), ("share_to", LEAVER)])),
    ]
    # `reshare` is sent as the box says, also where the server ignores it.
    expected += [("PUT", f"{API}libraries/{rid}/", sorted([("owner", HEIR), ("reshare", "true" if keeps else "false")]))
                 for rid in (projekt, seeded["extra"])]
    expected += [("DELETE", f"{API}share-links/{seeded['share']}/", []),
                 ("DELETE", f"{API}upload-links/{seeded['upload']}/", []),
                 ("PUT", f"{API}users/{LEAVER_PATH}/", [("is_active", "false")])]
    # The users area writes its flags capitalised; the server reads them in any case.
    writes = [(m, p, [(k, v.lower() if k == "is_active" else v) for k, v in f]) for m, p, f in writes]
    check(writes == expected, "the run sent the eight steps in plan order:\n  "
          + "\n  ".join(map(str, writes)) + "\n  expected\n  " + "\n  ".join(map(str, expected)))
    with fake.lock:
        check(all(LEAVER not in g["members"] for g in fake.groups.values()), "the account left every group")
        check(not any(who == LEAVER for who, _, _ in fake.user_shares), "the direct share is revoked")
        check(seeded["share"] not in fake.share_links and seeded["upload"] not in fake.upload_links,
              "the share link and the upload link are revoked")
        check(all(fake.libraries[rid]["owner"] == HEIR for rid in seeded["owned"]),
              "both libraries belong to the new owner")
        left = sorted([("user", who) for who, rid, _ in fake.user_shares if rid == seeded["extra"]]
                      + [("group", fake.groups[gid]["name"]) for gid, rid, _ in fake.group_shares
                         if rid == seeded["extra"]])
        if keeps:
            check(left == [("group", "Marketing"), ("user", "laura.papp@example.org")],
                  f"on {fake.version} the transfer keeps the user share and the share to the new owner's"
                  f" group, and drops the other group's ({left})")
        else:
            check(left == [], f"the transferred library's shares are dropped, keeping them was not chosen ({left})")
        check(fake.users[LEAVER]["is_active"] is False, "the account is inactive")

    page.press("Close")
    page.wait_text("Back to users", LEAVER_NAME, "Inactive")

    # The run in the server tab's log, opened.
    page.press("Server details")
    page.wait_text("Bulk operations log", "Offboarding", LEAVER, "Completed", "8 steps")
    rows = page.texts("tbody tr")
    run_row = next((r for r in rows if "Offboarding" in r), "")
    check(LEAVER_NAME in run_row and LEAVER in run_row and "Completed" in run_row and "8 steps" in run_row,
          f"the log row shows the run ({run_row})")
    click_centered(page, page.row_button("Offboarding", "Details"))
    page.wait_text("Hide details", "Remove from “Fejlesztés”")
    steps = page.texts("td[colspan] li")
    check(len(steps) == 8 and all(s.endswith("Done") for s in steps) and "Transfer “Projekt Alfa”" in steps[3]
          and "Deactivate the account" in steps[-1], f"the opened run lists its 8 steps, each Done ({steps})")
    page.s.execute("[...document.querySelectorAll('h2')].find(h => h.textContent === 'Bulk operations log')"
                   "?.scrollIntoView({block: 'start'});")
    shot("bulk-log-en.png")

    # What the run left on disk: a private data directory and database, and no
    # whole token of a link whose revoke succeeded.
    data_dir = os.path.join(page.scratch, "data", "hu.palvoria.adminapp")
    db_file = os.path.join(data_dir, "palvoria-admin.db")
    check(os.stat(data_dir).st_mode & 0o7777 == 0o700, f"the data directory is 0700 ({oct(os.stat(data_dir).st_mode)})")
    check(os.stat(db_file).st_mode & 0o7777 == 0o600, f"the database file is 0600 ({oct(os.stat(db_file).st_mode)})")
    with open(db_file, "rb") as f:
        stored = f.read()
    for kind in ("share", "upload"):
        check(seeded[kind].encode() not in stored, f"the revoked {kind} link's token is not kept in the database")

    # ---------------------------------------------------------------- onboarding
    page.press("Users")
    page.wait_text("31 users in total")
    page.press("New user")
    page.wait_text("Create new user")
    page.fill("Email", NEWCOMER)
    page.fill("Password", NEWCOMER_PASSWORD)
    page.fill("Name", NEWCOMER_NAME)
    page.press("Save")
    page.wait_text(f"{NEWCOMER} created.", "32 users in total")

    page.press("Magyar")
    page.wait_text("Összesen 32 felhasználó")
    page.press("Fiók beléptetése")
    page.wait_text("Fiók beléptetése", "Tovább")
    check(disabled(page, page.button("Tovább")), "onboarding: Next waits for an account")
    page.fill("Keresés e-mail-cím vagy név szerint", "kata")
    page.click(page.containing("button[aria-pressed]", NEWCOMER_NAME))
    wait_for("account picked", lambda: not disabled(page, page.button("Tovább")))
    shot("onboard-account-hu.png")
    page.press("Tovább")
    page.wait_text("0 csoport kiválasztva", "Board (2024)", "Marketing")
    # Board, Marketing, Board off and on again: the order sent is Marketing, Board.
    for name in ("Board (2024)", "Marketing", "Board (2024)", "Board (2024)"):
        page.click(page.containing("button[aria-pressed]", name))
    page.wait_text("2 csoport kiválasztva")
    shot("onboard-groups-hu.png")
    fake.taken()
    page.press("Tovább")
    body = page.wait_text("Próbafuttatás — áttekintés", "Hozzáférés a csoportokon át",
                          "Felvétel ide: „Marketing”", "Felvétel ide: „Board (2024)”")
    check("2 lépés" in body, "the onboarding plan holds 2 steps")
    for library in ("Kampányok", "Brand assets", "Minutes", "Budget"):
        check(library in body, f"the preview shows {library}")
    check("Olvasás és írás" in body, "the preview shows the permission through the group")
    check(body.index("Felvétel ide: „Marketing”") < body.index("Felvétel ide: „Board (2024)”"),
          "the groups are in the order last chosen")
    board = group_id(fake, "Board (2024)")
    marketing = group_id(fake, "Marketing")
    previews = paths(fake.taken())
    check(previews == [("GET", f"{API}groups/{marketing}/libraries/"), ("GET", f"{API}groups/{board}/libraries/")],
          f"the preview reads the two groups' libraries ({previews})")
    shot("onboard-preview-hu.png")

    page.press("Végrehajtás")
    body = page.wait_text("Eredmény", "Minden lépés sikerült.", "#2")
    check(f"{NEWCOMER_NAME} beléptetve." in body, "the onboarding toast shows")
    shot("onboard-result-hu.png")
    posts = [(e["path"], form_of(e)) for e in fake.taken() if e["method"] == "POST"]
    check(posts == [(f"{API}groups/{marketing}/members/", [("email", NEWCOMER)]),
                    (f"{API}groups/{board}/members/", [("email", NEWCOMER)])],
          f"the run added the account to Marketing, then Board ({posts})")
    with fake.lock:
        check(fake.groups[marketing]["members"].get(NEWCOMER) is False and
              fake.groups[board]["members"].get(NEWCOMER) is False,
              "the new account is a plain member of both groups")
    page.press("Bezárás")
    page.wait_text("Összesen 32 felhasználó")

    page.press("Szerver adatai")
    page.wait_text("Tömeges műveletek naplója", "Beléptetés", "Kiléptetés", NEWCOMER, LEAVER)
    rows = [r for r in page.texts("tbody tr") if "Beléptetés" in r or "Kiléptetés" in r]
    check(len(rows) == 2 and "Beléptetés" in rows[0] and NEWCOMER in rows[0] and "2 lépés" in rows[0]
          and "Kész" in rows[0] and "Kiléptetés" in rows[1],
          f"the log shows both runs, the newest first ({rows})")
    click_centered(page, page.row_button("Beléptetés", "Részletek"))
    page.wait_text("Részletek elrejtése", "Felvétel ide: „Marketing”", "Felvétel ide: „Board (2024)”")
    steps = page.texts("td[colspan] li")
    check(steps == ["Felvétel ide: „Marketing” Kész", "Felvétel ide: „Board (2024)” Kész"],
          f"the opened onboarding run lists its two steps, each Done ({steps})")
    page.s.execute("[...document.querySelectorAll('h2')].find(h => h.textContent === 'Tömeges műveletek naplója')"
                   "?.scrollIntoView({block: 'start'});")
    shot("bulk-log-hu.png")
    page.press("English")
    page.wait_text("Bulk operations log")


if __name__ == "__main__":
    sys.exit(run_ui_check("bulk", flow))
