#!/usr/bin/env python3
"""End-to-end check of connection profiles and server sessions: the real
program (its SQLite file, the Secret Service of the test environment, its
HTTPS client) driven through invoke, against a small fake Seafile server on
127.0.0.1 whose certificate comes from a throwaway CA (PALVORIA_E2E_CA).

Create a profile, sign in, disconnect, connect again with the stored token,
sign out."""
import argparse
import os
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_seafile import ADMIN_EMAIL as USER, ADMIN_PASSWORD as PASSWORD, ADMIN_TOKEN as TOKEN  # noqa: E402
from fake_seafile import FakeSeafile  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402
from checks import check, exit_status, failures  # noqa: E402

SKIP = 77



def flow(session, server):
    base = server.base_url
    got = session.invoke("create_profile", {"input": {"name": "E2E server", "baseUrl": base, "username": USER}})
    profile = got.get("ok") or {}
    check(profile.get("baseUrl") == base + "/" and profile.get("lastConnectedAt") is None,
          f"create_profile -> {got}")
    pid = profile.get("id")
    if not pid:
        return

    got = session.invoke("connect", {"profileId": pid})
    check(got == {"ok": {"status": "needsCredentials"}}, f"connect without a stored token -> {got}")
    check(server.taken() == [], "no request without a stored token")

    got = session.invoke("authenticate", {"profileId": pid, "password": PASSWORD})
    connected = {"status": "connected", "profileId": pid, "profileName": "E2E server", "baseUrl": base + "/",
                 "username": USER, "canonicalEmail": USER, "serverVersion": "11.0.3", "edition": "ce",
                 "features": ["file-search", "seafile-basic"]}
    check(got == {"ok": connected}, f"authenticate -> {got}")
    log = server.taken()
    paths = [(e["method"], e["path"]) for e in log]
    check(paths == [("POST", "/api2/auth-token/"), ("GET", "/api2/server-info/"),
                    ("GET", "/api/v2.1/admin/users/?per_page=1"), ("GET", "/api2/account/info/")],
          f"sign-in and the three checks ({paths})")
    if log:
        check("Authorization" not in log[0]["headers"] and "X-SEAFILE-OTP" not in log[0]["headers"],
              "the sign-in carries no token and no one-time code")

    got = session.invoke("disconnect", {})
    check(got == {"ok": None}, f"disconnect -> {got}")
    got = session.invoke("list_users", {"page": 1, "perPage": 25})
    check(isinstance(got.get("err"), dict) and got["err"].get("code") == "notConnectedToServer",
          f"a server command after disconnect is refused ({got})")
    server.taken()

    got = session.invoke("connect", {"profileId": pid})
    check(got == {"ok": connected}, f"connect with the stored token -> {got}")
    log = server.taken()
    check([e["method"] for e in log] == ["GET", "GET", "GET"] and
          all(e["headers"].get("Authorization") == f"Token {TOKEN}" for e in log),
          "the stored token was used without a new sign-in")

    got = session.invoke("list_profiles", {})
    listed = (got.get("ok") or [{}])[0]
    check(isinstance(listed.get("lastConnectedAt"), str) and listed["lastConnectedAt"].endswith("+00:00"),
          f"the profile's last connection is stamped ({listed.get('lastConnectedAt')})")

    got = session.invoke("sign_out", {})
    check(got == {"ok": None}, f"sign_out -> {got}")
    got = session.invoke("connect", {"profileId": pid})
    check(got == {"ok": {"status": "needsCredentials"}}, f"connect after signing out -> {got}")
    check(server.taken() == [], "no request after signing out")

    got = session.invoke("delete_profile", {"id": pid})
    check(got == {"ok": None}, f"delete_profile -> {got}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a display and a session bus: run under scripts/test-env.sh", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="palvoria-e2e-sessions-") as scratch:
        server = FakeSeafile(scratch)
        ca = server.ca
        # The program inherits these through the WebDriver process.
        os.environ["PALVORIA_E2E_CA"] = ca
        os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
        driver = Driver(os.path.join(a.out, "webdriver-sessions.log"))
        session = None
        try:
            session = driver.new_session(a.program, ["--automation"], timeout=60)
            session.wait_for("return !!window.__PALVORIA_IPC__ && document.readyState === 'complete';")
            flow(session, server)
        except WebDriverError as e:
            traceback.print_exc()
            failures.append(str(e))
        finally:
            if session:
                session.delete()
            driver.close()
            server.shutdown()
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
