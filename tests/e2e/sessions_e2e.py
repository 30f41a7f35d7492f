#!/usr/bin/env python3
"""End-to-end check of connection profiles and server sessions: the real
program (its SQLite file, the Secret Service of the test environment, its
HTTPS client) driven through invoke, against a small fake Seafile server on
127.0.0.1 whose certificate comes from a throwaway CA (PALVORIA_E2E_CA).

Create a profile, sign in, disconnect, connect again with the stored token,
sign out."""
import argparse
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, WebDriverError  # noqa: E402

SKIP = 77
TOKEN = "E2E-TOKEN-5f1c"
PASSWORD = "e2e password ü"
USER = "admin@example.org"
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def make_pki(directory):
    """A CA and a certificate for 127.0.0.1 signed by it; returns the paths."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60)
    ca_key, ca_pem = os.path.join(directory, "ca.key"), os.path.join(directory, "ca.pem")
    key, csr, pem = (os.path.join(directory, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(directory, "server.ext")
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Palvoria E2E CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
        "-out", pem, "-days", "2", "-extfile", ext)
    return ca_pem, pem, key


class FakeSeafile(BaseHTTPRequestHandler):
    """The sign-in endpoint and the three session checks of a Seafile 11
    server; every request is logged on the server object."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def record(self, body=b""):
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                 "body": body.decode(errors="replace")}
        with self.server.lock:
            self.server.log.append(entry)
        return entry

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        entry = self.record(self.rfile.read(length))
        if self.path != "/api2/auth-token/":
            return self.reply(404, {"error_msg": "no route"})
        form = dict(urllib.parse.parse_qsl(entry["body"]))
        if form.get("username") == USER and form.get("password") == PASSWORD:
            return self.reply(200, {"token": TOKEN})
        return self.reply(400, {"non_field_errors": ["Unable to login with provided credentials."]})

    def do_GET(self):
        self.record()
        if self.headers.get("Authorization") != f"Token {TOKEN}":
            return self.reply(401, {"detail": "Invalid token"})
        path = self.path.split("?")[0]
        if path == "/api2/server-info/":
            return self.reply(200, {"version": "11.0.3", "features": ["seafile-basic", "file-search"]})
        if path == "/api/v2.1/admin/users/":
            return self.reply(200, {"data": [], "total_count": 0})
        if path == "/api2/account/info/":
            return self.reply(200, {"email": USER, "name": "Admin"})
        return self.reply(404, {"error_msg": "no route"})


def start_fake(cert, key):
    server = ThreadingHTTPServer(("127.0.0.1", 0), FakeSeafile)
    server.daemon_threads = True
    server.lock = threading.Lock()
    server.log = []
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def taken(server):
    with server.lock:
        log, server.log = server.log, []
    return log


def flow(session, server):
    base = f"https://127.0.0.1:{server.server_address[1]}"
    got = session.invoke("create_profile", {"input": {"name": "E2E server", "baseUrl": base, "username": USER}})
    profile = got.get("ok") or {}
    check(profile.get("baseUrl") == base + "/" and profile.get("lastConnectedAt") is None,
          f"create_profile -> {got}")
    pid = profile.get("id")
    if not pid:
        return

    got = session.invoke("connect", {"profileId": pid})
    check(got == {"ok": {"status": "needsCredentials"}}, f"connect without a stored token -> {got}")
    check(taken(server) == [], "no request without a stored token")

    got = session.invoke("authenticate", {"profileId": pid, "password": PASSWORD})
    connected = {"status": "connected", "profileId": pid, "profileName": "E2E server", "baseUrl": base + "/",
                 "username": USER, "canonicalEmail": USER, "serverVersion": "11.0.3", "edition": "ce",
                 "features": ["file-search", "seafile-basic"]}
    check(got == {"ok": connected}, f"authenticate -> {got}")
    log = taken(server)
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
    taken(server)

    got = session.invoke("connect", {"profileId": pid})
    check(got == {"ok": connected}, f"connect with the stored token -> {got}")
    log = taken(server)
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
    check(taken(server) == [], "no request after signing out")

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
        ca, cert, key = make_pki(scratch)
        server = start_fake(cert, key)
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
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
