#!/usr/bin/env python3
"""End-to-end check of the NAS tab, driven like a user through the real
program: connect to the fake Seafile server (the tab belongs to a session),
set up the NAS connection against the fake FileStation server, which has its
own self-signed certificate and asks for a one-time code; trust the
certificate's public key, connect with the code, rename a file with the
keyboard alone, browse, create a folder, upload and download a file (native
dialogs answered by the test), move and delete; then the browser in
Hungarian. Screenshots go to the output folder."""
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_nas import NAS_ACCOUNT, NAS_PASSWORD, FakeNas  # noqa: E402
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD  # noqa: E402
from ui import DRAG_ROWS, ENTER, connect_through_ui, run_ui_check  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

OTP = "246810"
UPLOADED = b"NAS upload from the end-to-end test\n\x00\x01binary tail"

# The name of an entry in the table; its row is the closest "tr".
_NAME = """
const name = arguments[0];
return [...document.querySelectorAll('tbody tr td:first-child span span')].find(s =>
  s.textContent.trim() === name && s.getClientRects().length > 0) || null;
"""

# What has the focus: its kind, the entry name of a row, a menu item's text, a field's value.
_FOCUSED = """
const e = document.activeElement;
if (!e || e === document.body) return null;
const row = e.matches('[role="grid"] tbody tr') ? e : null;
const name = row ? row.querySelector('td:first-child span span') : null;
return {
  row: !!row,
  name: name ? name.textContent.trim() : null,
  tabStop: e.tabIndex === 0,
  ring: row ? e.matches(':focus-visible') && getComputedStyle(e).outlineStyle !== 'none'
    && parseFloat(getComputedStyle(e).outlineWidth) > 0 : false,
  menuItem: e.getAttribute('role') === 'menuitem' ? e.textContent.trim() : null,
  field: e.tagName === 'INPUT' ? {label: e.getAttribute('aria-label'), value: e.value} : null,
};
"""

# W3C WebDriver key values.
TAB, SHIFT, CONTROL, ESCAPE, DOWN, F10 = "\ue004", "\ue008", "\ue009", "\ue00c", "\ue015", "\ue03a"


def keys(page, *strokes):
    """Presses keys on whatever has the focus, through WebDriver key actions
    (no element is clicked or targeted). A stroke is a key, or a tuple of held
    modifiers and a key; a longer text is typed key by key."""
    actions = []
    for stroke in strokes:
        *held, key = stroke if isinstance(stroke, tuple) else (stroke,)
        actions += [{"type": "keyDown", "value": m} for m in held]
        for ch in key:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        actions += [{"type": "keyUp", "value": m} for m in reversed(held)]
    page.s._call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    page.s._call("DELETE", "/actions")


def focused(page, want, what, timeout=10):
    """Waits until the focused element matches every item of `want`; returns its description."""
    deadline = time.time() + timeout
    while True:
        got = page.s.execute(_FOCUSED)
        if got and all(got.get(k) == v for k, v in want.items()):
            return got
        if time.time() > deadline:
            raise WebDriverError(f"focus: expected {what} ({want}), found {got}")
        time.sleep(0.1)


_DOUBLE_CLICK = "arguments[0].dispatchEvent(new MouseEvent('dblclick', {bubbles: true, cancelable: true}));"



def flow(page, fake, out, check):
    def shot(name):
        path = os.path.join(out, name)
        page.shot(path)
        check(os.path.getsize(path) > 0, f"screenshot {name}")

    def row(name):
        """The shown name of an entry: clicks and events on it reach its row."""
        return page._wait_element(_NAME, name, what=f"the entry {name!r}")

    with FakeNas(page.scratch, self_signed=True, otp=OTP) as nas:
        connect_through_ui(page, "E2E server", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)

        # Set up: the form, then a first save turns the module on.
        page.press("NAS")
        page.wait_text("Remote NAS folder", "Set up the NAS connection")
        page.fill("Tailscale address", nas.host)
        page.fill("DSM port", str(nas.port))
        page.fill("NAS username", NAS_ACCOUNT)
        page.fill("NAS password", NAS_PASSWORD)
        page.fill("Shared folder path", "/photo")
        shot("nas-setup-en.png")
        page.press("Save")
        page.wait_text("On", "Connect", gone=("Set up the NAS connection",))
        check(nas.log == [], "saving sends nothing to the NAS")

        # The self-signed certificate is refused; its key is offered for trust.
        page.press("Connect")
        body = page.wait_text("The NAS certificate is not trusted", "Trust this certificate")
        check(nas.public_key_pin in body, f"the page shows the NAS's public key ({nas.public_key_pin})")
        check(not any(entry[1] == "/webapi/auth.cgi" for entry in nas.log),
              "no password went to the untrusted NAS")
        shot("nas-trust-en.png")
        page.press("Trust this certificate")

        # With the key pinned the login goes through and asks for the code.
        page.wait_text("Two-step verification code", "Only needed while signing in.")
        check(any(entry[1] == "/webapi/auth.cgi" for entry in nas.log), "the login reached the pinned NAS")
        page.fill("Two-step verification code", OTP)
        shot("nas-otp-en.png")
        page.press("Submit code")
        page.wait_text("Connected", "welcome.txt", "2024", "Disconnect")
        shot("nas-browser-en.png")

        # From here to the rename, the keyboard alone: Tab into the list, whose
        # rows are one tab stop with a focus ring.
        for _ in range(60):
            keys(page, TAB)
            now = page.s.execute(_FOCUSED)
            if now and now["row"]:
                break
        else:
            raise WebDriverError("Tab never reached the rows of the NAS browser")
        check(now["tabStop"], f"Tab lands on the list's tab stop ({now})")
        check(now["ring"], "the focused row shows a focus ring")
        for _ in range(5):
            if page.s.execute(_FOCUSED)["name"] == "welcome.txt":
                break
            keys(page, DOWN)
        focused(page, {"row": True, "name": "welcome.txt"}, "the welcome.txt row, reached by arrows")
        check(page.s.execute("return document.activeElement.getAttribute('aria-selected');") == "true",
              "the arrows select the row they reach")
        # The row menu opens from the keyboard and takes the focus; Escape gives it back to the row.
        keys(page, (SHIFT, F10))
        focused(page, {"menuItem": "Download"}, "the row menu's first item")
        keys(page, ESCAPE)
        focused(page, {"row": True, "name": "welcome.txt"}, "the row again after Escape")
        check("Actions for welcome.txt" not in page.s.execute(
            "return [...document.querySelectorAll('[role=menu]')].map(m => m.getAttribute('aria-label')).join();"),
            "Escape closed the row menu")
        keys(page, (SHIFT, F10))
        focused(page, {"menuItem": "Download"}, "the row menu's first item")
        keys(page, DOWN)
        focused(page, {"menuItem": "Rename"}, "the menu's Rename")
        shot("nas-keyboard-menu-en.png")
        keys(page, ENTER)
        focused(page, {"field": {"label": "Rename", "value": "welcome.txt"}}, "the rename field")
        keys(page, (CONTROL, "a"), "hello.txt", ENTER)
        page.wait_text("Renamed to hello.txt.")
        focused(page, {"row": True, "name": "hello.txt"}, "the renamed row")
        check("/photo/hello.txt" in nas.tree and "/photo/welcome.txt" not in nas.tree,
              "the NAS renamed the file")
        methods = [urllib.parse.parse_qs(entry[2]).get("method", [""])[0] for entry in nas.log]
        check([m for m in methods if m not in ("", "list", "list_share", "query")] == ["rename"],
              f"the keys sent one rename and nothing else that changes the NAS ({methods})")
        shot("nas-keyboard-rename-en.png")

        # Browse into 2024 and back through the house crumb.
        page.s.execute(_DOUBLE_CLICK, row("2024"))
        page.wait_text("summer.jpg", gone=("hello.txt",))
        page.press("Top folder")
        page.wait_text("hello.txt", "2024")

        # A new folder.
        page.press("New folder")
        page.fill("Folder name", "archive")
        page.type(page.field("Folder name"), ENTER)
        page.wait_text("archive created.")
        check(nas.tree.get("/photo/archive", {}).get("dir") is True, "the NAS holds the new folder")

        # Upload a file chosen in the (answered) open dialog.
        local = os.path.join(page.scratch, "report.bin")
        with open(local, "wb") as f:
            f.write(UPLOADED)
        page.answer_dialog([local])
        page.press("Upload")
        page.wait_text("1 file uploaded.", "report.bin")
        check(nas.tree.get("/photo/report.bin", {}).get("content") == UPLOADED, "the NAS holds the uploaded bytes")

        # Download it again to another name.
        target = os.path.join(page.scratch, "downloaded.bin")
        page.click(row("report.bin"))
        page.answer_dialog([target])
        page.press("Download")
        deadline = time.time() + 20
        while not os.path.exists(target) and time.time() < deadline:
            time.sleep(0.2)
        check(os.path.exists(target) and open(target, "rb").read() == UPLOADED,
              "the downloaded file holds the uploaded bytes")
        shot("nas-uploaded-en.png")

        # Move the file into the new folder by drag and drop.
        carried = page.s.execute(DRAG_ROWS, row("report.bin"), row("archive"))
        check(carried == '["report.bin"]', f"the drag carried the row's path ({carried!r})")
        page.wait_text("1 item moved.")
        page.wait_text("archive", gone=("report.bin",))
        check("/photo/archive/report.bin" in nas.tree and "/photo/report.bin" not in nas.tree,
              "the NAS moved the file")

        # Delete the folder (with the file in it) after the confirmation.
        page.click(row("archive"))
        page.press("Delete")
        page.wait_text("Delete 1 item? The NAS has no recycle bin")
        shot("nas-delete-en.png")
        page.press("Delete for good")
        page.wait_text("1 item deleted.")
        check(not any(p.startswith("/photo/archive") for p in nas.tree), "the NAS deleted the folder")

        # The same browser in Hungarian.
        page.press("Magyar")
        page.wait_text("Új mappa", "Feltöltés", "Csatlakozva", "hello.txt")
        shot("nas-browser-hu.png")
        page.press("Szerkesztés")
        page.wait_text("NAS-kapcsolat szerkesztése", "Megbízható tanúsítvány (nyilvános kulcs)")
        body = page.body_text()
        check(nas.public_key_pin in body, "the edit form shows the trusted key")
        shot("nas-edit-hu.png")
        page.press("Mégse")
        page.wait_text("Új mappa")


if __name__ == "__main__":
    sys.exit(run_ui_check("nas", flow))
