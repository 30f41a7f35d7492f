#!/usr/bin/env python3
"""End-to-end check of the users tab, driven like a user through the real
program against the fake Seafile server: connect through the connection list
and the sign-in panel, page through the users, search, create a user, edit its
quota, open its detail; then the same views in Romanian. Screenshots go to
the output folder; the fake server's request log shows what the program sent."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD, MB  # noqa: E402
from ui import connect_through_ui, form_of, requests_to, run_ui_check  # noqa: E402

USERS = "/api/v2.1/admin/users/"
NEW_EMAIL = "uj.felhasznalo@example.org"
NEW_NAME = "Új Felhasználó"
NEW_PASSWORD = "Jelszó-e2e-42"
# Held by the server and taken by the program's own rule, but refused by a
# browser's e-mail field: the address field is plain text.
INTL_EMAIL = "józsef@example.hu"


# The opacity of the "Connected" dot at every frame for a little over one
# pulse, and how often it changed.
SAMPLE_DOT = """
const done = arguments[arguments.length - 1];
const dot = [...document.querySelectorAll('[data-testid=status-dot]')]
  .find(d => (d.parentElement.textContent || '').includes('Connected'));
if (!dot) { done({error: 'no Connected dot'}); return; }
const seen = [];
let changes = 0, last = null, start = null;
const tick = (now) => {
  if (start === null) start = now;
  const o = Number(getComputedStyle(dot).opacity);
  if (last !== null && o !== last) changes += 1;
  last = o;
  if (!seen.includes(o)) seen.push(o);
  if (now - start < 2300) requestAnimationFrame(tick); else done({seen, changes});
};
requestAnimationFrame(tick);
"""


def rows(page):
    return page.texts("tbody tr")


def flow(page, fake, out, check):
    def shot(name):
        path = os.path.join(out, name)
        page.shot(path)
        check(os.path.getsize(path) > 0, f"screenshot {name}")

    connect_through_ui(page, "E2E server", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)
    fake.taken()

    # The live dot pulses between full and half opacity every 2 s, in a few
    # steps rather than a change every frame, which keeps an idle window
    # from drawing all the time.
    dot = page.s.execute_async(SAMPLE_DOT, timeout=30)
    seen = sorted(round(o, 3) for o in dot.get("seen", []))
    check(seen == [0.5, 0.75, 1.0] and 3 <= dot.get("changes", 0) <= 6,
          f"the Connected dot steps through 1, .75 and .5 a few times in a pulse ({dot})")

    # The first page: 25 of the 31 accounts, the admin first.
    page.press("Users")
    page.wait_text("31 users in total", "1–25 of 31", "Page 1 of 2")
    listed = rows(page)
    check(len(listed) == 25, f"the first page shows 25 rows ({len(listed)})")
    check(listed and "Admin" in listed[0] and "Administrator" in listed[0] and ADMIN_EMAIL in listed[0],
          f"the admin's row comes first with its badge ({listed[:1]})")
    anna = next((r for r in listed if "Kovács Anna" in r), "")
    check("anna.kovacs@example.org" in anna and "0% · 10 GB" in anna and "Active" in anna,
          f"a seeded row shows name, address, quota and status ({anna})")
    log = fake.taken()
    check([e["path"] for e in requests_to(log, "GET", USERS)] == [USERS + "?page=1&per_page=25"],
          f"one page of 25 asked for ({[e['path'] for e in log]})")
    shot("users-list-en.png")

    page.press("Next")
    page.wait_text("26–31 of 31", "Page 2 of 2")
    listed = rows(page)
    check(len(listed) == 6 and "Ivy Wright" in listed[-1], f"the second page holds the last 6 ({len(listed)})")
    check(any(e["path"] == USERS + "?page=2&per_page=25" for e in fake.taken()), "page 2 asked for")
    page.press("Previous")
    page.wait_text("1–25 of 31")

    # Search: the box waits for a pause in typing, then asks the server once.
    search = page.field("Search by email or name")
    page.type(search, "smith")
    page.wait_text("1 result", gone=("1–25 of 31",))
    listed = rows(page)
    check(len(listed) == 1 and "Alice Smith" in listed[0], f"the search shows Alice Smith alone ({listed})")
    searches = [e["path"] for e in fake.taken() if "search-user" in e["path"]]
    check(searches == ["/api/v2.1/admin/search-user/?query=smith"],
          f"one search request after the pause ({searches})")
    shot("users-search-en.png")
    page.replace(search, "")
    page.wait_text("31 users in total", "1–25 of 31")
    fake.taken()

    # Create a user with a quota in MB.
    page.press("New user")
    page.wait_text("Create new user")
    page.fill("Email", NEW_EMAIL)
    page.fill("Password", NEW_PASSWORD)
    page.fill("Name", NEW_NAME)
    page.fill("Quota (MB, leave empty for no individual quota)", "2048")
    shot("users-create-en.png")
    page.press("Save")
    page.wait_text(f"{NEW_EMAIL} created.", "32 users in total", gone=("Create new user",))
    posts = requests_to(fake.taken(), "POST", USERS)
    check(len(posts) == 1 and sorted(form_of(posts[0])) == sorted(
        [("email", NEW_EMAIL), ("password", NEW_PASSWORD), ("is_staff", "False"), ("name", NEW_NAME),
         ("quota_total", "2048")]), f"the create form sent ({[form_of(p) for p in posts]})")
    check(fake.users.get(NEW_EMAIL, {}).get("quota_total") == 2048 * MB, "the server holds the new account")

    page.press("New user")
    page.wait_text("Create new user")
    page.fill("Email", INTL_EMAIL)
    page.fill("Password", NEW_PASSWORD)
    page.press("Save")
    page.wait_text(f"{INTL_EMAIL} created.", "33 users in total", gone=("Create new user",))
    posts = requests_to(fake.taken(), "POST", USERS)
    check(len(posts) == 1 and ("email", INTL_EMAIL) in form_of(posts[0]),
          f"the create form sent {INTL_EMAIL} ({[form_of(p) for p in posts]})")
    check(INTL_EMAIL in fake.users, "the server holds the account with the non-ASCII address")

    # Find the new account and edit its quota: the form starts from the
    # server's bytes in MB of 10^6.
    page.type(search, "uj.felh")
    page.wait_text("1 result", NEW_NAME)
    check("0% · 2 GB" in rows(page)[0], f"the new row shows its 2 GB quota ({rows(page)})")
    page.click(page.row_button(NEW_EMAIL, "Edit"))
    page.wait_text("Edit user")
    quota = page.field("Quota (MB, leave empty for no individual quota)")
    check(page.value(quota) == "2048", f"the edit form starts from 2048 MB ({page.value(quota)!r})")
    check(page.value(page.field("Login identifier")) == NEW_EMAIL, "the login identifier is shown")
    fake.taken()
    page.replace(quota, "5000")
    shot("users-edit-en.png")
    page.press("Save")
    page.wait_text("Changes saved.", gone=("Edit user",))
    puts = requests_to(fake.taken(), "PUT", USERS)
    check(len(puts) == 1 and puts[0]["path"] == USERS + "uj.felhasznalo%40example.org/" and
          form_of(puts[0]) == [("name", NEW_NAME), ("quota_total", "5000")],
          f"the edit sent name and quota_total=5000 ({[(p['path'], form_of(p)) for p in puts]})")
    page.wait_text("0% · 5 GB")

    # The detail of the new account.
    page.click(page.row_button(NEW_EMAIL, "Details"))
    page.wait_text("Back to users", NEW_NAME, "0% · 5 GB", "This user is not a member of any group.",
                   "Account", "Created")
    check(any(e["path"] == USERS + "uj.felhasznalo%40example.org/groups/" for e in fake.taken()),
          "the detail asked for the account's groups")
    shot("users-detail-en.png")

    # Romanian: the same detail, then the list and the create form.
    page.press("Română")
    page.wait_text("Înapoi la utilizatori", "Acest utilizator nu este membru al niciunui grup.",
                   gone=("Back to users",))
    shot("users-detail-ro.png")
    page.press("Înapoi la utilizatori")
    page.replace(page.field("Caută după e-mail sau nume"), "")
    page.wait_text("33 utilizatori în total", "1–25 din 33",
                   "Pagina 1 din 2")
    shot("users-list-ro.png")
    page.press("Utilizator nou")
    page.wait_text("Creare utilizator nou", "Cotă (MB, lasă necompletat pentru a nu seta o cotă individuală)")
    shot("users-create-ro.png")
    page.press("Anulează")
    # A seeded member of groups: the groups card with roles, in Romanian.
    page.click(page.row_button("anna.kovacs@example.org", "Detalii"))
    body = page.wait_text("Kovács Anna", "Marketing", "Proprietar")
    check("Proprietarul nu poate fi eliminat din propriul grup." in body,
          "the owner's group row says the owner cannot leave")
    shot("users-detail-groups-ro.png")


if __name__ == "__main__":
    sys.exit(run_ui_check("users", flow))
