#!/usr/bin/env python3
"""End-to-end check of the connection screens as a user works them: the real
program (its SQLite file, the Secret Service of the test environment, its
HTTPS client) driven by WebDriver clicks and keys against the fake Seafile
server, whose administrator account needs a one-time code.

Add a connection through the form, sign in with the password and the code,
see the connected frame, go back to the list, switch the language with the
header's switch, reconnect with the stored token, sign out. Screenshots of
the list, the sign-in panel and the connected frame in English and Hungarian
go to <out>/connection/."""
import argparse
import os
import shutil
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD, ADMIN_TOKEN, FakeSeafile  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402
from checks import check, exit_status, failures  # noqa: E402

SKIP = 77
OTP = "246810"
NAME = "Központi szerver"

# What the user reads, per language.
TEXTS = {
    "en": {
        "language": "English", "heading": "Connections", "empty": "No servers yet. Add one to get started.",
        "add": "New connection", "addTitle": "Add connection", "edit": "Edit", "editTitle": "Edit connection", "save": "Save", "saved": "Connection saved.",
        "never": "Last: never connected", "connect": "Connect", "signIn": "Sign in", "verify": "Verify",
        "password": "Password", "otp": "One-time code",
        "wrongOtp": "The one-time code is wrong or has expired. Enter the current code from your authenticator app.",
        "signedInAs": f"Signed in as {ADMIN_EMAIL}", "back": "Back to connections", "signOut": "Sign out",
        "signOutTitle": f"Sign out of {NAME}?", "connected": "Connected", "cancel": "Cancel",
    },
    "hu": {
        "language": "Magyar", "heading": "Kapcsolatok", "connect": "Csatlakozás", "signIn": "Belépés",
        "verify": "Ellenőrzés", "password": "Jelszó", "otp": "Egyszer használatos kód",
        "signedInAs": f"Belépve mint {ADMIN_EMAIL}", "back": "Vissza a kapcsolatokhoz",
        "signOut": "Kijelentkezés", "signOutTitle": f"Kijelentkezel innen: {NAME}?", "connected": "Csatlakozva",
        "cancel": "Mégse", "lastPrefix": "Utoljára: ",
    },
}



def xq(text):
    """`text` as an XPath string literal."""
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", \"'\", ".join(f"'{p}'" for p in text.split("'")) + ")"


def button(label, within=""):
    return f"{within}//button[normalize-space()={xq(label)}]"


class Ui:
    def __init__(self, session, out_dir):
        self.s, self.out = session, out_dir

    def el(self, xpath, timeout=30):
        return self.s.wait_element(xpath, timeout)

    def click(self, xpath, timeout=30):
        self.s.click(self.el(xpath, timeout))

    def fill(self, field_id, text):
        el = self.el(f"//input[@id={xq(field_id)}]")
        self.s.type(el, text)
        return el

    def text(self, xpath, timeout=30):
        return self.s.text(self.el(xpath, timeout))

    def says(self, xpath, expected, timeout=15):
        """Whether the element at `xpath` comes to read `expected` (screens change
        a moment after the click that changes them)."""
        deadline = time.time() + timeout
        got = None
        while time.time() < deadline:
            try:
                got = self.s.text(self.el(xpath, max(1, deadline - time.time())))
                if got == expected:
                    return True
            except WebDriverError:
                pass
            time.sleep(0.2)
        print(f"     {xpath} reads {got!r}, not {expected!r}", flush=True)
        return False

    def shows(self, xpath, timeout=30):
        try:
            self.el(xpath, timeout)
            return True
        except WebDriverError:
            return False

    def shot(self, name):
        path = os.path.join(self.out, name)
        time.sleep(0.4)  # let transitions settle
        self.s.screenshot(path)
        check(os.path.getsize(path) > 0, f"screenshot {path}")

    def language(self, lang):
        self.click(f"//div[@role='group']/button[@title={xq(TEXTS[lang]['language'])}]")
        self.s.wait_for(f"return document.documentElement.lang === {xq(lang)};")


def auth_posts(log):
    return [e for e in log if e["path"] == "/api2/auth-token/"]


def flow(ui, fake):
    s, en, hu = ui.s, TEXTS["en"], TEXTS["hu"]
    # ---------------------------------------------------------------- the list, empty
    check(ui.says("//main//h2", en["heading"]), "the connections list is the first screen")
    check(ui.shows(f"//main//p[normalize-space()={xq(en['empty'])}]"), "the empty list says so")
    check(s.execute("return document.documentElement.lang;") == "en", "the page starts in English")

    # ---------------------------------------------------------------- add a connection
    ui.click(button(en["add"]))
    check(ui.says("//main//h2", en["addTitle"]), "the form opens")
    ui.fill("name", NAME)
    ui.fill("baseUrl", fake.base_url)
    ui.fill("username", ADMIN_EMAIL)
    ui.fill("diskCapacity", "1.5")
    ui.click(button(en["save"]))
    card = f"//main//li[.//h3[normalize-space()={xq(NAME)}]]"
    check(ui.shows(card), "the new connection is listed")
    check(ui.text(f"{card}//p[contains(@class,'font-mono')]") == f"{ADMIN_EMAIL} · {fake.base_url}/",
          "its card shows the user name and the address")
    check(ui.text(f"{card}//p[starts-with(normalize-space(), 'Last:')]") == en["never"],
          "it was never connected")
    check(ui.shows(f"//*[@role='status'][normalize-space()={xq(en['saved'])}]"), "the save is confirmed")
    check(fake.taken() == [], "adding a connection sends nothing to the server")
    ui.shot("en-list.png")

    ui.click(f"{card}//button[@aria-label={xq(en['edit'])}]")
    check(ui.says("//main//h2", en["editTitle"]), "the edit form opens")
    check(s.property(ui.el("//input[@id='diskCapacity']"), "value") == "1.5",
          "the capacity typed as 1.5 GB comes back as 1.5")
    check(s.property(ui.el("//input[@id='baseUrl']"), "value") == fake.base_url + "/",
          "the stored address is the normalised one")
    ui.click(button(en["cancel"], "//form"))
    check(ui.shows(card), "cancel returns to the list")

    # ---------------------------------------------------------------- sign in: password, then code
    ui.click(button(en["connect"], card))
    check(ui.says("//main//h2", en["signIn"]), "connecting without a stored sign-in asks for the password")
    check(ui.says("//*[@data-testid='signin-profile']//p[1]", NAME), "the sign-in panel names the connection")
    check(ui.says("//label[@for='password']", en["password"]), "the password field is labelled")
    ui.shot("en-signin.png")
    ui.fill("password", ADMIN_PASSWORD)
    ui.click("//form//button[@type='submit']")
    check(ui.says("//main//h2", en["verify"]), "the server asked for a one-time code")
    otp = ui.el("//input[@id='otp']")
    check(s.attribute(otp, "autocomplete") == "one-time-code" and s.attribute(otp, "inputmode") == "numeric",
          "the code field is a numeric one-time-code field")
    check(ui.says("//label[@for='otp']", en["otp"]), "the code field is labelled")
    ui.shot("en-signin-code.png")

    s.type(otp, "000000")
    ui.click("//form//button[@type='submit']")
    check(ui.says("//main//*[@role='alert']", en["wrongOtp"]), "a wrong code is reported in words")
    check(ui.says("//main//h2", en["verify"]), "after a wrong code the code is asked again")
    check(s.property(ui.el("//input[@id='otp']"), "value") == "", "the code field is emptied")
    ui.fill("otp", OTP)
    ui.click("//form//button[@type='submit']")

    check(ui.says("//header//h1", NAME), "the connected frame shows the connection's name")
    signed_in = f"//header//p[contains(normalize-space(), {xq(en['signedInAs'])})]"
    check(ui.shows(signed_in), f"the frame says \"{en['signedInAs']}\"")
    check(ui.shows(f"//header//*[normalize-space()={xq(en['connected'])}]"), "the frame says Connected")
    posts = auth_posts(fake.taken())
    check([p["headers"].get("X-SEAFILE-OTP") for p in posts] == [None, "000000", OTP],
          "three sign-in requests: without a code, the wrong code, the right code")
    check(all(dict(p["form"]) == {"username": ADMIN_EMAIL, "password": ADMIN_PASSWORD} for p in posts),
          "the password typed once went with every step")
    ui.shot("en-connected.png")

    # ---------------------------------------------------------------- Hungarian
    ui.language("hu")
    check(ui.shows(f"//header//p[contains(normalize-space(), {xq(hu['signedInAs'])})]"),
          f"after switching the frame says \"{hu['signedInAs']}\"")
    check(ui.says("//header//h1", NAME), "the connection's name stays")
    ui.shot("hu-connected.png")

    # The server tab loads its figures on connecting; what it asked for is not under test here.
    fake.wait_quiet()
    fake.taken()
    ui.click(button(hu["back"], "//header"))
    check(ui.says("//main//h2", hu["heading"]), "back at the list, in Hungarian")
    last = ui.text(f"{card}//p[starts-with(normalize-space(), {xq(hu['lastPrefix'])})]")
    check(last.startswith(hu["lastPrefix"]) and "még nem" not in last, f"the card has a last connection ({last})")
    check(fake.taken() == [], "going back to the list sends nothing to the server")
    ui.shot("hu-list.png")

    # ---------------------------------------------------------------- reconnect with the stored token
    ui.click(button(hu["connect"], card))
    check(ui.shows(f"//header//p[contains(normalize-space(), {xq(hu['signedInAs'])})]"),
          "reconnecting opens the connected frame without asking")
    fake.wait_quiet()
    log = fake.taken()
    check(auth_posts(log) == [] and log and
          all(e["headers"].get("Authorization") == f"Token {ADMIN_TOKEN}" for e in log),
          f"the stored token was used, no new sign-in ({[e['path'] for e in log]})")

    # ---------------------------------------------------------------- sign out
    ui.click(button(hu["signOut"], "//header/div[1]"))
    panel = f"//div[@role='group' and @aria-label={xq(hu['signOutTitle'])}]"
    check(ui.shows(panel), "signing out asks for confirmation")
    ui.click(button(hu["signOut"], panel))
    check(ui.says("//main//h2", hu["heading"]), "after signing out the list shows")
    check(fake.taken() == [], "signing out sends nothing to the server")

    ui.click(button(hu["connect"], card))
    check(ui.says("//main//h2", hu["signIn"]), "after signing out connecting asks for the password again")
    check(ui.says("//label[@for='password']", hu["password"]), "the password field is labelled in Hungarian")
    check(fake.taken() == [], "no request without a stored sign-in")
    ui.shot("hu-signin.png")
    ui.fill("password", ADMIN_PASSWORD)
    ui.click("//form//button[@type='submit']")
    check(ui.says("//main//h2", hu["verify"]), "the code step, in Hungarian")
    check(ui.says("//label[@for='otp']", hu["otp"]), "the code field is labelled in Hungarian")
    ui.shot("hu-signin-code.png")
    ui.click(button(hu["cancel"], "//form"))
    check(ui.says("//main//h2", hu["heading"]), "cancel returns to the list")

    ui.language("en")
    check(ui.says("//main//h2", en["heading"]), "and back to English")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    out = os.path.join(a.out, "connection")
    os.makedirs(out, exist_ok=True)
    if shutil.which("WebKitWebDriver") is None:
        print("skipped: WebKitWebDriver is not installed", file=sys.stderr)
        return SKIP
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a display and a session bus: run under scripts/test-env.sh", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="palvoria-e2e-connection-") as scratch:
        fake = FakeSeafile(scratch)
        fake.require_otp(ADMIN_EMAIL, OTP)
        # The program inherits these through the WebDriver process.
        os.environ["PALVORIA_E2E_CA"] = fake.ca
        os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
        driver = Driver(os.path.join(out, "webdriver.log"))
        session = None
        try:
            session = driver.new_session(a.program, ["--automation"], timeout=60)
            session.wait_for("return !!window.__PALVORIA_IPC__ && document.readyState === 'complete';")
            flow(Ui(session, out), fake)
        except WebDriverError as e:
            traceback.print_exc()
            failures.append(str(e))
            if session:
                try:
                    session.screenshot(os.path.join(out, "failure.png"))
                except WebDriverError:
                    pass
        finally:
            if session:
                session.delete()
            driver.close()
            fake.shutdown()
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
