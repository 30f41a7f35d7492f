#!/usr/bin/env python3
"""End-to-end check of the groups tab, driven like a user through the real
program against the fake Seafile server: connect through the connection list
and the sign-in panel, create a group, add two members with the member picker
(the server refuses one of them, and the result says so), rename the group and
look at its detail, in English and in Romanian. Before that, the list with its
member and library counts, in English and Hungarian: the fake answers as
Seafile 11 does, listing members without a total, so the counts come from the
member pages. Screenshots go to the output folder; the fake server's request
log shows what the program sent."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD  # noqa: E402
from ui import connect_through_ui, form_of, requests_to, run_ui_check  # noqa: E402

GROUPS = "/api/v2.1/admin/groups/"
# Each listed group's row as its cells' texts: name, owner, members, libraries.
COUNT_CELLS = """
return [...document.querySelectorAll('tbody tr')].map(r => [...r.querySelectorAll('td')].map(c => c.innerText.trim()))
  .filter(cells => cells.length >= 4).map(cells => [cells[0], cells[1], cells[2], cells[3]]);
"""
NAME = "E2E csapat"
NEW_NAME = "E2E csapat (új)"
OWNER = "alice.smith@example.org"
ADDED = "bob.jones@example.org"
REFUSED = "carol.white@example.org"
REFUSAL = "User carol.white@example.org is not allowed to join groups."


def flow(page, fake, out, check):
    def shot(name):
        path = os.path.join(out, name)
        page.shot(path)
        check(os.path.getsize(path) > 0, f"screenshot {name}")

    fake.refuse_member(REFUSED, REFUSAL)
    connect_through_ui(page, "E2E server", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)
    fake.taken()

    # The list of the four seeded groups.
    page.press("Groups")
    page.wait_text("Marketing", "Fejlesztés", "Support team", "Board (2024)", "Page 1")
    check(len(page.texts("tbody tr")) == 4, "the four seeded groups are listed")
    check([e["path"] for e in requests_to(fake.taken(), "GET", GROUPS)] == [GROUPS + "?page=1&per_page=25"],
          "one page of 25 groups asked for")

    # The counts: the server gives no member total, so they are counted from the pages.
    check(fake.member_paging == "page_info", f"the fake lists members without a total on {fake.version}")
    page.click(page.containing("label", "Load counts"))
    with fake.lock:
        want = {g["name"]: str(len(g["members"])) for g in fake.groups.values()}

    def counted():
        rows = page.s.execute(COUNT_CELLS)
        return {name: next((r[2] for r in rows if name in r[0]), None) for name in want}

    deadline = time.time() + 20
    while counted() != want and time.time() < deadline:
        time.sleep(0.2)
    check(counted() == want, f"each group's member count is counted from its pages ({counted()} vs {want})")
    check("?" not in [r[2] for r in page.s.execute(COUNT_CELLS)], "no member count is unknown")
    shot("groups-counts-en.png")
    page.press("Magyar")
    page.wait_text("Darabszámok betöltése", "Tagok", "Könyvtárak", gone=("Load counts",))
    check(counted() == want, "the counts stay in Hungarian")
    line = page.s.execute("const p = document.querySelector('[data-part=connection-line]');"
                          "return [p.innerText, p.scrollWidth, p.clientWidth];")
    check(line[0].startswith(f"Belépve mint {ADMIN_EMAIL}") and "https://127.0.0.1:" in line[0]
          and line[1] <= line[2] + 1, f"the Hungarian header line is shown whole ({line})")
    shot("groups-counts-hu.png")
    page.press("English")
    page.wait_text("Load counts", gone=("Darabszámok betöltése",))
    page.click(page.containing("label", "Load counts"))
    fake.wait_quiet()
    fake.taken()

    # Create a group.
    page.press("New group")
    page.wait_text("Create group")
    page.fill("Group name", NAME)
    page.fill("Owner email address", OWNER)
    shot("groups-create-en.png")
    page.press("Save")
    page.wait_text(f"{NAME} created.", gone=("Create group",))
    page.wait_text(NAME, "Alice Smith")
    posts = requests_to(fake.taken(), "POST", GROUPS)
    check(len(posts) == 1 and sorted(form_of(posts[0])) == [("group_name", NAME), ("group_owner", OWNER)],
          f"the create form sent ({[form_of(p) for p in posts]})")
    gid = next((i for i, g in fake.groups.items() if g["name"] == NAME), None)
    check(gid is not None and fake.groups[gid]["owner"] == OWNER, "the server holds the new group")
    check(any(NAME in r and "Alice Smith" in r for r in page.texts("tbody tr")),
          "the list shows the new group with its owner")
    shot("groups-list-en.png")

    # Its detail: the owner alone, protected.
    page.click(page.row_button(NAME, "Open group"))
    page.wait_text("Back to groups", "1 member", "Protected", "This group has no libraries.")
    fake.taken()

    # Two members through the picker; the server refuses one of them.
    page.press("Add members")
    picker = page.field("Name or email address")
    page.type(picker, "bob")
    page.click(page.containing('[role="list"] button', ADDED))
    page.replace(picker, "carol")
    page.click(page.containing('[role="list"] button', REFUSED))
    shot("groups-picker-en.png")
    page.press("Add 2 members")
    body = page.wait_text("1 added", "1 could not be added", f"{REFUSED} — {REFUSAL}")
    check(ADDED + " —" not in body, "only the refused address is listed as failed")
    adds = requests_to(fake.taken(), "POST", f"{GROUPS}{gid}/members/")
    check(len(adds) == 1 and form_of(adds[0]) == [("email", ADDED), ("email", REFUSED)],
          f"one request with both addresses ({[form_of(a) for a in adds]})")
    shot("groups-add-result-en.png")
    page.press("OK")
    page.wait_text("2 members", "Bob Jones", gone=("1 could not be added",))
    members = page.texts("tbody tr")
    check(len(members) == 2 and "Alice Smith" in members[0] and "Owner" in members[0]
          and "Bob Jones" in members[1] and "Member" in members[1],
          f"the owner and the new member are listed ({members})")
    check(set(fake.groups[gid]["members"]) == {OWNER, ADDED}, "the server holds the two members")

    # Rename.
    page.press("Rename")
    page.wait_text("Rename group")
    name_field = page.field("Group name")
    check(page.value(name_field) == NAME, f"the rename form starts from the name ({page.value(name_field)!r})")
    page.replace(name_field, NEW_NAME)
    page.press("Save")
    page.wait_text(f"Renamed to {NEW_NAME}.", gone=("Rename group",))
    puts = requests_to(fake.taken(), "PUT", f"{GROUPS}{gid}/")
    check(len(puts) == 1 and form_of(puts[0]) == [("name", NEW_NAME)],
          f"the rename sent the new name ({[form_of(p) for p in puts]})")
    heading = page.wait_texts('[role="heading"][aria-level="2"]', [NEW_NAME])
    check(heading == [NEW_NAME], f"the header shows the new name ({heading})")
    page.press("Rename")
    name_field = page.field("Group name")
    check(page.value(name_field) == NEW_NAME,
          f"renaming again starts from the new name ({page.value(name_field)!r})")
    page.press("Cancel")
    page.wait_text("2 members", gone=("Rename group",))
    shot("groups-detail-en.png")

    # Romanian: the same detail, then the list.
    page.press("Română")
    page.wait_text("Înapoi la grupuri", "2 membri", "Proprietar", "Membru", "Protejat",
                   gone=("Back to groups",))
    shot("groups-detail-ro.png")
    page.press("Înapoi la grupuri")
    page.wait_text("Grupuri", NEW_NAME, "Pagina 1")
    shot("groups-list-ro.png")


if __name__ == "__main__":
    sys.exit(run_ui_check("groups", flow))
