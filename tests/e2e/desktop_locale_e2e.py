#!/usr/bin/env python3
"""End-to-end check of the real program on a Hungarian desktop
(LANG=hu_HU.UTF-8, where numbers are written with a decimal comma), driven
like a user: against a Seafile 11 Professional fake whose single-account
replies carry the transfer limits as fractions, edit an account's quota and
open its offboarding; then set up the NAS and move a file while FileStation
reports the move's progress as a fraction. The interface stays in the
language chosen in it (English, then Hungarian for the screenshots)."""
import os
import ssl
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_nas import NAS_ACCOUNT, NAS_PASSWORD, FakeNas  # noqa: E402
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD, ADMIN_TOKEN  # noqa: E402
from ui import DRAG_ROWS, connect_through_ui, form_of, requests_to, run_ui_check  # noqa: E402

DESKTOP_LOCALE = "hu_HU.UTF-8"
PRO_FEATURES = ("seafile-basic", "seafile-pro", "file-search")
USERS = "/api/v2.1/admin/users/"
ANNA = "anna.kovacs@example.org"
ANNA_PATH = USERS + "anna.kovacs%40example.org/"

# The name of an entry in the NAS browser; its row is the closest "tr".
_NAME = """
const name = arguments[0];
return [...document.querySelectorAll('tbody tr td:first-child span span')].find(s =>
  s.textContent.trim() === name && s.getClientRects().length > 0) || null;
"""



def program_environments(program):
    """The environments of the running processes of `program`."""
    target = os.path.realpath(program)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") != target:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
        except OSError:
            continue
        found.append({k.decode(errors="replace"): v.decode(errors="replace") for k, v in pairs})
    return found


def wire_text(fake, path):
    """The fake server's answer to a GET of `path` as the admin, as text."""
    request = urllib.request.Request(fake.base_url + path, headers={"Authorization": f"Token {ADMIN_TOKEN}"})
    with urllib.request.urlopen(request, context=ssl.create_default_context(cafile=fake.ca), timeout=10) as r:
        return r.read().decode()


def flow(page, fake, out, check):
    def shot(name):
        path = os.path.join(out, name)
        page.shot(path)
        check(os.path.getsize(path) > 0, f"screenshot {name}")

    envs = program_environments(page.program)
    check(envs and all(e.get("LANG") == DESKTOP_LOCALE and not e.get("LC_ALL") and
                       e.get("LC_NUMERIC", DESKTOP_LOCALE) == DESKTOP_LOCALE for e in envs),
          f"the program runs with the numbers of {DESKTOP_LOCALE} "
          f"({[{k: v for k, v in e.items() if k.startswith(('LANG', 'LC_'))} for e in envs]})")

    # 1.5 kB/s up, 250 kB/s down: the server writes 1.54 and 250.0.
    fake.set_rate_limits(ANNA, 1536, 250_000)
    connect_through_ui(page, "E2E server", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)

    # An account's quota: the server answers the change with the account,
    # its transfer limits as fractions.
    page.press("Users")
    page.wait_text("31 users in total")
    page.fill("Search by email or name", "anna")
    page.wait_text("1 result", "Kovács Anna")
    fake.taken()
    page.click(page.row_button(ANNA, "Edit"))
    page.wait_text("Edit user")
    page.replace(page.field("Quota (MB, leave empty for no individual quota)"), "20000")
    page.press("Save")
    page.wait_text("Changes saved.", "0% · 20 GB", gone=("Edit user",))
    puts = requests_to(fake.taken(), "PUT", USERS)
    check(len(puts) == 1 and puts[0]["path"] == ANNA_PATH and ("quota_total", "20000") in form_of(puts[0]),
          f"the edit sent quota_total=20000 ({[(p['path'], form_of(p)) for p in puts]})")
    answer = wire_text(fake, ANNA_PATH)
    check('"upload_rate_limit": 1.54' in answer and '"download_rate_limit": 250.0' in answer,
          f"the server writes the account's limits as fractions ({answer})")
    fake.taken()  # the script's own request
    check("role=\"alert\"" not in page.s.execute("return document.body.innerHTML;"), "no error shown")
    shot("locale-users-edited-en.png")

    # The offboarding plan reads the account first: the same fractions.
    page.click(page.row_button(ANNA, "Details"))
    page.wait_text("Back to users", "Kovács Anna")
    page.press("Offboard account")
    page.wait_text("Offboard Kovács Anna", "What the account has")
    check(any(e["method"] == "GET" and e["path"] == ANNA_PATH for e in fake.taken()),
          "the plan read the account")
    shot("locale-offboarding-en.png")
    page.press("Back")
    page.wait_text("Back to users", gone=("What the account has",))

    with FakeNas(page.scratch, self_signed=True) as nas:
        nas.move_polls = 2
        page.press("NAS")
        page.wait_text("Set up the NAS connection")
        page.fill("Tailscale address", nas.host)
        page.fill("DSM port", str(nas.port))
        page.fill("NAS username", NAS_ACCOUNT)
        page.fill("NAS password", NAS_PASSWORD)
        page.fill("Shared folder path", "/photo")
        page.press("Save")
        page.wait_text("Connect", gone=("Set up the NAS connection",))
        page.press("Connect")
        page.wait_text("Trust this certificate")
        page.press("Trust this certificate")
        page.wait_text("Connected", "welcome.txt", "2024")

        # A move whose status polls answer progress 1/3, then 2/3, then done.
        source = page._wait_element(_NAME, "welcome.txt", what="the entry welcome.txt")
        folder = page._wait_element(_NAME, "2024", what="the entry 2024")
        carried = page.s.execute(DRAG_ROWS, source, folder)
        check(carried == '["welcome.txt"]', f"the drag carried the row's path ({carried!r})")
        page.wait_text("1 item moved.", gone=("welcome.txt",))
        check("/photo/2024/welcome.txt" in nas.tree and "/photo/welcome.txt" not in nas.tree,
              "the NAS moved the file")
        polls = len(nas.calls("status"))
        check(polls == 3, f"the program polled the move through its fractional progress ({polls} polls)")
        shot("locale-nas-moved-en.png")

        page.press("Magyar")
        page.wait_text("Új mappa", "Csatlakozva", "2024")
        shot("locale-nas-moved-hu.png")
        page.press("English")
        page.wait_text("New folder")


def locale_installed(name):
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    wanted = name.lower().replace("utf-8", "utf8")
    return any(entry.lower().replace("utf-8", "utf8") == wanted for entry in listed)


if __name__ == "__main__":
    if not locale_installed(DESKTOP_LOCALE):
        print(f"{DESKTOP_LOCALE} is not installed (scripts/install-deps.sh)", file=sys.stderr)
        sys.exit(77)
    # The program inherits the desktop's locale through the WebDriver process;
    # nothing more specific may stand in its way.
    os.environ["LANG"] = DESKTOP_LOCALE
    for name in ("LC_ALL", "LC_NUMERIC", "LC_TIME"):
        os.environ.pop(name, None)
    sys.exit(run_ui_check("desktop-locale", flow, features=PRO_FEATURES))
