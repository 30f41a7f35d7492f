"""A stateful fake Seafile 11 server for the end-to-end tests: HTTPS on
127.0.0.1 with a certificate from a throwaway CA (give `ca` to the program as
PALVORIA_E2E_CA), the sign-in and session endpoints, and the users and groups
areas of the admin API, answering as the real server does (trailing slashes,
form bodies, `{"error_msg": ...}` errors). Every request is logged.

    with FakeSeafile(scratch_dir) as fake:
        fake.require_otp("admin@example.org", "123456")
        fake.refuse_member("blocked@example.org", "User blocked@example.org is not allowed.")
        ... fake.base_url ... fake.taken() ...
"""
import copy
import itertools
import json
import os
import re
import ssl
import subprocess
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ADMIN_EMAIL = "admin@example.org"
ADMIN_PASSWORD = "e2e password ü"
ADMIN_TOKEN = "E2E-TOKEN-5f1c"
MB = 1000 * 1000  # the server's quota unit

# (local part, display name) of the seeded accounts, all @example.org.
SEED_USERS = [
    ("anna.kovacs", "Kovács Anna"), ("bela.nagy", "Nagy Béla"), ("csilla.toth", "Tóth Csilla"),
    ("david.szabo", "Szabó Dávid"), ("eva.horvath", "Horváth Éva"), ("ferenc.varga", "Varga Ferenc"),
    ("gabor.kiss", "Kiss Gábor"), ("hajnalka.molnar", "Molnár Hajnalka"), ("istvan.nemeth", "Németh István"),
    ("judit.farkas", "Farkas Judit"), ("krisztian.balogh", "Balogh Krisztián"), ("laura.papp", "Papp Laura"),
    ("marton.takacs", "Takács Márton"), ("nora.juhasz", "Juhász Nóra"), ("oliver.lakatos", "Lakatos Olivér"),
    ("petra.meszaros", "Mészáros Petra"), ("reka.olah", "Oláh Réka"), ("sandor.simon", "Simon Sándor"),
    ("tamas.racz", "Rácz Tamás"), ("viktoria.fekete", "Fekete Viktória"), ("zoltan.szilagyi", "Szilágyi Zoltán"),
    ("alice.smith", "Alice Smith"), ("bob.jones", "Bob Jones"), ("carol.white", "Carol White"),
    ("dan.brown", "Dan Brown"), ("erin.green", "Erin Green"), ("frank.black", "Frank Black"),
    ("grace.hall", "Grace Hall"), ("henry.king", "Henry King"), ("ivy.wright", "Ivy Wright"),
]

# (name, owner local part, [(member local part, is_admin)], [library names]).
SEED_GROUPS = [
    ("Marketing", "anna.kovacs", [("bela.nagy", True), ("csilla.toth", False), ("alice.smith", False)],
     ["Kampányok", "Brand assets"]),
    ("Fejlesztés", "david.szabo", [("gabor.kiss", True), ("istvan.nemeth", False), ("bob.jones", False),
                                   ("carol.white", False), ("laura.papp", False)], ["Forráskód"]),
    ("Support team", ADMIN_EMAIL.split("@")[0], [("eva.horvath", False), ("dan.brown", False)], []),
    ("Board (2024)", "ferenc.varga", [("judit.farkas", False)], ["Minutes", "Budget"]),
]


def make_pki(directory):
    """A CA and a certificate for 127.0.0.1 signed by it: (ca.pem, server.pem, server.key)."""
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


class HttpError(Exception):
    def __init__(self, status, body, headers=None):
        super().__init__(status)
        self.status, self.body, self.headers = status, body, headers or {}


# Later areas of the admin API live in modules of their own (fake_<area>.py),
# imported at the end of this file. Each appends to AREA_ROUTES a
# `route(fake, method, path, query, form, account)` that answers NO_ROUTE for
# requests that are not its own, and may append to AREA_SEEDS a `seed(fake)`
# run after the users and groups are seeded.
NO_ROUTE = object()
AREA_ROUTES = []
AREA_SEEDS = []
# Routes outside the admin API (the file server's links), tried before the
# token check: `file_route(fake, method, raw_path, headers, body)` answers
# NO_ROUTE or (status, reply, extra headers); a RawBody reply is sent as bytes.
AREA_FILE_ROUTES = []


class RawBody:
    def __init__(self, data, content_type):
        self.data, self.content_type = data, content_type


def api_error(status, msg):
    return HttpError(status, {"error_msg": msg})


EMAIL_RE = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")
GROUP_NAME_RE = re.compile(r"^[\w\s'.()-]+$")


class FakeSeafile:
    """The server's state, its HTTPS listener and its request log.

    State is plain dicts, guarded by `lock`; tests may read them (`users`,
    `groups`) or change them through the helpers below."""

    def __init__(self, directory, *, seed=True, version="11.0.3",
                 features=("seafile-basic", "file-search"), member_paging=None):
        self.lock = threading.RLock()
        self.log = []
        self.version, self.features = version, list(features)
        # "total": total_count; "page_info": has_next_page. Like the real
        # server, 11.x lists a group's members without a total, 12.0 on with one.
        self.member_paging = member_paging or ("page_info" if self.major_version < 12 else "total")
        self.password_min_length = 8
        self.reset_by_email = False
        self.users = {}        # email -> the server's user record
        self.rate_limits = {}  # email -> (upload, download) in bytes per second; 0 for none
        self.passwords = {}    # email -> password
        self.tokens = {}       # token -> email
        self.otp = {}          # email -> the one-time code it must send
        self.refusals = {}     # email -> error_msg when added to a group
        self.overrides = []    # (method, path regex, status, body)
        self.groups = {}       # id -> {"name", "owner", "created_at", "members": {email: is_admin}}
        self.libraries = {}    # repo id -> {"name", "owner", "size", "encrypted"}
        self.group_shares = []  # (group id, repo id, permission)
        self.user_shares = []   # (email, repo id, permission)
        self._ids = itertools.count(1)
        self._repo_ids = itertools.count(1)
        self._clock = itertools.count(0)
        self.add_user(ADMIN_EMAIL, "Admin", password=ADMIN_PASSWORD, is_staff=True, token=ADMIN_TOKEN)
        if seed:
            self._seed()
        self.ca, cert, key = make_pki(directory)
        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.fake = self
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.base_url = f"https://127.0.0.1:{self.port}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.shutdown()

    def shutdown(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    # ------------------------------------------------------------ the log

    def wait_quiet(self, quiet=0.6, timeout=15):
        """Waits until no request has arrived for `quiet` seconds (a view's
        loads have ended), at most `timeout` seconds."""
        import time
        deadline = time.time() + timeout
        last, since = -1, time.time()
        while time.time() < deadline:
            with self.lock:
                seen = len(self.log)
            if seen != last:
                last, since = seen, time.time()
            elif time.time() - since >= quiet:
                return
            time.sleep(0.05)

    def taken(self):
        """The requests since the last call (oldest first), and forget them."""
        with self.lock:
            log, self.log = self.log, []
        return log

    def requests(self):
        with self.lock:
            return list(self.log)

    # ------------------------------------------------------------ set-up

    def _stamp(self):
        n = next(self._clock)
        return f"2024-03-{1 + n % 28:02d}T{8 + n % 10:02d}:{n * 7 % 60:02d}:{n * 13 % 60:02d}+00:00"

    def add_user(self, email, name="", *, password=None, is_staff=False, is_active=True,
                 quota_total_mb=None, quota_usage=0, token=None, last_login=None):
        with self.lock:
            self.users[email] = {
                "email": email, "name": name, "contact_email": email, "login_id": "",
                "is_staff": is_staff, "is_active": is_active, "quota_usage": quota_usage,
                "quota_total": -2 if quota_total_mb is None else quota_total_mb * MB,
                "role": "default", "institution": "", "create_time": self._stamp(),
                "last_login": last_login or "", "last_access_time": last_login or "",
            }
            self.passwords[email] = password or f"pw-{email}"
            self.tokens[token or f"tok-{len(self.tokens) + 1:04d}-{email.split('@')[0]}"] = email
        return self.users[email]

    def set_rate_limits(self, email, upload, download):
        """The account's transfer limits in bytes per second (Professional only)."""
        with self.lock:
            self.rate_limits[email] = (upload, download)

    def token_for(self, email):
        with self.lock:
            return next(t for t, e in self.tokens.items() if e == email)

    def add_group(self, name, owner, members=(), libraries=()):
        """members: (email, is_admin) pairs; libraries: names of libraries the owner shares to it."""
        with self.lock:
            gid = next(self._ids)
            self.groups[gid] = {"name": name, "owner": owner, "created_at": self._stamp(),
                                "members": {owner: True}}
            for email, is_admin in members:
                self.groups[gid]["members"][email] = is_admin
            for lib in libraries:
                rid = self.add_library(lib, owner)
                self.group_shares.append((gid, rid, "rw"))
            return gid

    def add_library(self, name, owner, size=0, encrypted=False):
        with self.lock:
            n = next(self._repo_ids)
            rid = f"{n:08x}-{n:04x}-4{n:03x}-8{n:03x}-{n:012x}"
            self.libraries[rid] = {"name": name, "owner": owner, "size": size or n * 1_234_567,
                                   "encrypted": encrypted}
            return rid

    def share_to_user(self, repo_id, email, permission="r"):
        with self.lock:
            self.user_shares.append((email, repo_id, permission))

    def require_otp(self, email, code):
        """Sign-ins of `email` need the X-SEAFILE-OTP header with `code`."""
        with self.lock:
            self.otp[email] = code

    def refuse_member(self, email, error_msg):
        """Adding `email` to any group answers it under "failed" with `error_msg`."""
        with self.lock:
            self.refusals[email] = error_msg

    def override(self, method, path_pattern, status, body):
        """Requests matching method and the path regex (full path with query)
        get this answer instead, until cleared with `clear_overrides`."""
        with self.lock:
            self.overrides.append((method, re.compile(path_pattern), status, body))

    def clear_overrides(self):
        with self.lock:
            self.overrides = []

    def _seed(self):
        for i, (local, name) in enumerate(SEED_USERS):
            self.add_user(f"{local}@example.org", name, is_active=i % 9 != 8,
                          quota_total_mb=None if i % 3 else 10_000, quota_usage=i * 37 * MB,
                          last_login="" if i % 5 == 4 else f"2024-05-{1 + i % 28:02d}T10:00:00+00:00")
        for name, owner, members, libs in SEED_GROUPS:
            self.add_group(name, f"{owner}@example.org",
                           [(f"{m}@example.org", a) for m, a in members], libs)
        rid = self.add_library("Közös dokumentumok", ADMIN_EMAIL)
        for local in ("anna.kovacs", "bela.nagy", "alice.smith"):
            self.share_to_user(rid, f"{local}@example.org", "rw" if local == "anna.kovacs" else "r")
        for area_seed in AREA_SEEDS:
            area_seed(self)

    @property
    def major_version(self):
        return int(re.match(r"\d+", self.version).group())

    @property
    def transfer_honours_reshare(self):
        """12.0 and later honour `reshare` on a library transfer; 11.x ignores
        it and always re-creates the library's shares (see fake_libraries)."""
        return self.major_version >= 12

    # ------------------------------------------------------------ records

    def _user_name(self, email):
        user = self.users.get(email)
        return user["name"] if user else email.split("@")[0]

    def _group_json(self, gid):
        g = self.groups[gid]
        return {"id": gid, "name": g["name"], "owner": g["owner"], "owner_name": self._user_name(g["owner"]),
                "created_at": g["created_at"], "quota": -2, "parent_group_id": 0}

    def _role(self, gid, email):
        g = self.groups[gid]
        if email == g["owner"]:
            return "Owner"
        return "Admin" if g["members"].get(email) else "Member"

    def _member_json(self, gid, email):
        return {"email": email, "name": self._user_name(email), "contact_email": email, "login_id": "",
                "avatar_url": "", "is_admin": self._role(gid, email) != "Member",
                "role": self._role(gid, email)}

    def _single_user_json(self, email):
        """One account as its own GET and PUT answer it: the listed record and,
        on Professional, the transfer limits in kB/s as a fraction
        (round(bytes / 1000, 2)), so 0.0 where there is none."""
        info = copy.deepcopy(self._user(email))
        if "seafile-pro" in self.features:
            upload, download = self.rate_limits.get(email, (0, 0))
            info["upload_rate_limit"] = round(upload / 1000, 2)
            info["download_rate_limit"] = round(download / 1000, 2)
        return info

    def _group(self, gid):
        if gid not in self.groups:
            raise api_error(404, f"Group {gid} not found.")
        return self.groups[gid]

    def _user(self, email):
        if email not in self.users:
            raise api_error(404, f"User {email} not found.")
        return self.users[email]

    # ------------------------------------------------------------ endpoints

    def sign_in(self, form, headers):
        username = (form.get("username") or [""])[0]
        password = (form.get("password") or [""])[0]
        if self.passwords.get(username) != password or not self.users[username]["is_active"]:
            raise HttpError(400, {"non_field_errors": ["Unable to login with provided credentials."]})
        code = self.otp.get(username)
        if code is not None:
            given = headers.get("X-SEAFILE-OTP")
            if not given:
                raise HttpError(400, {"non_field_errors": ["Two factor auth token is missing."]},
                                {"X-Seafile-OTP": "required"})
            if given != code:
                raise HttpError(400, {"non_field_errors": ["Two factor auth token is invalid."]})
        return {"token": self.token_for(username)}

    def route(self, method, path, query, form, account):
        """The reply body for an authenticated request, or HttpError."""
        users = "/api/v2.1/admin/users/"
        groups = "/api/v2.1/admin/groups/"
        if path == "/api2/account/info/" and method == "GET":
            u = self.users[account]
            return {"email": account, "name": u["name"], "login_id": "", "contact_email": account,
                    "is_staff": u["is_staff"], "usage": u["quota_usage"], "total": u["quota_total"],
                    "institution": "", "space_usage": "0%"}
        if path.startswith("/api/v2.1/admin/") and not self.users[account]["is_staff"]:
            raise HttpError(403, {"detail": "You do not have permission to perform this action."})
        if path == "/api/v2.1/admin/search-user/" and method == "GET":
            q = (query.get("query") or [""])[0].strip().lower()
            if not q:
                raise api_error(400, "query invalid.")
            return {"user_list": [copy.deepcopy(u) for u in self.users.values()
                                  if q in u["email"].lower() or q in u["name"].lower()]}
        if path == users:
            if method == "GET":
                page, per_page = _int(query, "page", 1), _int(query, "per_page", 25)
                everyone = list(self.users.values())
                start = (page - 1) * per_page
                return {"data": copy.deepcopy(everyone[start:start + per_page]), "total_count": len(everyone)}
            if method == "POST":
                return self.create_user(form)
        m = re.fullmatch(r"/api/v2\.1/admin/users/([^/]+)/(reset-password/|groups/|beshared-repos/)?", path)
        if m:
            email, tail = urllib.parse.unquote(m.group(1)), m.group(2)
            if tail == "reset-password/" and method == "PUT":
                return self.reset_password(email)
            if tail == "groups/" and method == "GET":
                self._user(email)
                return {"group_list": [{"id": gid, "name": g["name"], "owner_email": g["owner"],
                                        "owner_name": self._user_name(g["owner"]),
                                        "created_at": g["created_at"], "role": self._role(gid, email)}
                                       for gid, g in self.groups.items() if email in g["members"]]}
            if tail == "beshared-repos/" and method == "GET":
                self._user(email)
                return {"repo_list": [self._shared_repo_json(rid, perm)
                                      for who, rid, perm in self.user_shares if who == email]}
            if tail is None and method == "GET":
                return self._single_user_json(email)
            if tail is None and method == "PUT":
                return self.update_user(email, form)
            if tail is None and method == "DELETE":
                self._user(email)
                self.delete_user(email)
                return {"success": True}
        if path == groups:
            if method == "GET" and "name" in query:
                q = query["name"][0].strip().lower()
                return {"name": query["name"][0],
                        "groups": [self._group_json(gid) for gid, g in self.groups.items()
                                   if q in g["name"].lower()]}
            if method == "GET":
                page, per_page = _int(query, "page", 1), _int(query, "per_page", 100)
                ids = list(self.groups)
                start = (page - 1) * per_page
                return {"page_info": {"has_next_page": start + per_page < len(ids), "current_page": page},
                        "groups": [self._group_json(gid) for gid in ids[start:start + per_page]]}
            if method == "POST":
                return self.create_group(form)
        m = re.fullmatch(r"/api/v2\.1/admin/groups/(\d+)/(?:(members|libraries)/(?:([^/]+)/)?)?", path)
        if m:
            gid, area, member = int(m.group(1)), m.group(2), m.group(3)
            group = self._group(gid)
            if area is None and method == "PUT":
                return self.update_group(gid, form)
            if area is None and method == "DELETE":
                del self.groups[gid]
                self.group_shares = [s for s in self.group_shares if s[0] != gid]
                return {"success": True}
            if area is None and method == "GET":
                return self._group_json(gid)
            if area == "libraries" and member is None and method == "GET":
                return {"group_id": gid, "group_name": group["name"],
                        "libraries": [self._group_library_json(rid, perm)
                                      for g, rid, perm in self.group_shares if g == gid]}
            if area == "members" and member is None and method == "GET":
                return self.list_members(gid, _int(query, "page", 1), _int(query, "per_page", 100))
            if area == "members" and member is None and method == "POST":
                return self.add_members(gid, form.get("email", []))
            if area == "members" and member is not None:
                email = urllib.parse.unquote(member)
                if method == "DELETE":
                    if email == group["owner"]:
                        raise api_error(400, f"{email} is group owner, can not be removed.")
                    group["members"].pop(email, None)
                    return {"success": True}
                if method == "PUT":
                    flag = (form.get("is_admin") or [""])[0].lower()
                    if flag not in ("true", "false"):
                        raise api_error(400, "is_admin invalid.")
                    if email not in group["members"]:
                        raise api_error(404, f"User {email} is not a group member.")
                    group["members"][email] = flag == "true"
                    return self._member_json(gid, email)
        for area_route in AREA_ROUTES:
            reply = area_route(self, method, path, query, form, account)
            if reply is not NO_ROUTE:
                return reply
        raise HttpError(404, {"error_msg": "no route"})

    def create_user(self, form):
        email = (form.get("email") or [""])[0].strip()
        password = (form.get("password") or [""])[0]
        if not EMAIL_RE.match(email):
            raise api_error(400, "email invalid.")
        if not password:
            raise api_error(400, "password required.")
        if email in self.users:
            raise api_error(400, f"User {email} already exists.")
        quota = (form.get("quota_total") or [None])[0]
        user = self.add_user(email, (form.get("name") or [""])[0], password=password,
                             is_staff=(form.get("is_staff") or ["false"])[0].lower() == "true",
                             quota_total_mb=int(quota) if quota else None)
        return copy.deepcopy(user)

    def update_user(self, email, form):
        user = self._user(email)
        if "password" in form:
            password = form["password"][0]
            if len(password) < self.password_min_length:
                raise api_error(400, "Password is too weak.")
            self.passwords[email] = password
        if "name" in form:
            name = form["name"][0]
            if len(name) > 64 or "/" in name:
                raise api_error(400, "Name is too long (maximum is 64 characters)." if len(name) > 64
                                else "Name should not include '/'.")
            user["name"] = name
        for key in ("is_active", "is_staff"):
            if key in form:
                flag = form[key][0].lower()
                if flag not in ("true", "false"):
                    raise api_error(400, f"{key} invalid.")
                user[key] = flag == "true"
        if "quota_total" in form:
            mb = int(form["quota_total"][0])
            user["quota_total"] = -2 if mb < 0 else mb * MB
        return self._single_user_json(email)

    def delete_user(self, email):
        del self.users[email]
        self.passwords.pop(email, None)
        self.tokens = {t: e for t, e in self.tokens.items() if e != email}
        self.rate_limits.pop(email, None)
        for g in self.groups.values():
            g["members"].pop(email, None)

    def reset_password(self, email):
        self._user(email)
        new = f"Reset-{next(self._clock):04d}-pw"
        self.passwords[email] = new
        if self.reset_by_email:
            return {"reset_tip": f"Successfully reset password, an email has been sent to {email}."}
        return {"new_password": new, "reset_tip": ""}

    def create_group(self, form):
        name = (form.get("group_name") or [""])[0].strip()
        owner = (form.get("group_owner") or [""])[0].strip()
        if not name or not GROUP_NAME_RE.match(name):
            raise api_error(400, "Name can only contain letters, numbers, spaces, hyphen, dot, "
                                 "single quote, brackets or underline.")
        if any(g["name"] == name for g in self.groups.values()):
            raise api_error(400, "There is already a group with that name.")
        self._user(owner)
        return self._group_json(self.add_group(name, owner))

    def update_group(self, gid, form):
        group = self.groups[gid]
        if "new_owner" in form:
            owner = form["new_owner"][0]
            self._user(owner)
            old = group["owner"]
            group["owner"] = owner
            group["members"][owner] = True
            group["members"][old] = True
        if "name" in form:
            name = form["name"][0].strip()
            if not GROUP_NAME_RE.match(name):
                raise api_error(400, "Name can only contain letters, numbers, spaces, hyphen, dot, "
                                     "single quote, brackets or underline.")
            if any(g["name"] == name and i != gid for i, g in self.groups.items()):
                raise api_error(400, "There is already a group with that name.")
            group["name"] = name
        return self._group_json(gid)

    def list_members(self, gid, page, per_page):
        emails = list(self.groups[gid]["members"])
        emails.sort(key=lambda e: e != self.groups[gid]["owner"])
        start = (page - 1) * per_page
        out = {"group_id": gid, "group_name": self.groups[gid]["name"],
               "members": [self._member_json(gid, e) for e in emails[start:start + per_page]]}
        if self.member_paging == "total":
            out["total_count"] = len(emails)
        else:
            out["page_info"] = {"has_next_page": start + per_page < len(emails), "current_page": page}
        return out

    def add_members(self, gid, emails):
        group = self.groups[gid]
        success, failed = [], []
        for email in emails:
            email = email.strip()
            if email in self.refusals:
                failed.append({"email": email, "error_msg": self.refusals[email]})
            elif not EMAIL_RE.match(email):
                failed.append({"email": email, "error_msg": f"Email {email} invalid."})
            elif email not in self.users:
                failed.append({"email": email, "error_msg": f"User {email} not found."})
            elif email in group["members"]:
                failed.append({"email": email, "error_msg": f"User {email} is already a group member."})
            else:
                group["members"][email] = False
                success.append(self._member_json(gid, email))
        return {"success": success, "failed": failed}

    def _group_library_json(self, rid, permission):
        lib = self.libraries[rid]
        return {"repo_id": rid, "name": lib["name"], "size": lib["size"], "encrypted": lib["encrypted"],
                "shared_by": lib["owner"], "shared_by_name": self._user_name(lib["owner"]),
                "permission": permission}

    def _shared_repo_json(self, rid, permission):
        lib = self.libraries[rid]
        return {"id": rid, "name": lib["name"], "owner_email": lib["owner"],
                "owner_name": self._user_name(lib["owner"]), "size": lib["size"],
                "encrypted": lib["encrypted"], "permission": permission,
                "last_modified": "2024-06-01T12:00:00+00:00"}

    # ------------------------------------------------------------ dispatch

    def handle(self, method, raw_path, headers, body):
        parts = urllib.parse.urlsplit(raw_path)
        path, query = parts.path, urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        form = {}
        if "application/x-www-form-urlencoded" in (headers.get("Content-Type") or "") or \
                (body and method in ("POST", "PUT", "DELETE")):
            form = urllib.parse.parse_qs(body.decode(errors="replace"), keep_blank_values=True)
        with self.lock:
            self.log.append({"method": method, "path": raw_path, "headers": dict(headers.items()),
                             "body": body.decode(errors="replace"),
                             "form": urllib.parse.parse_qsl(body.decode(errors="replace"),
                                                            keep_blank_values=True)})
            try:
                for m, pattern, status, reply in self.overrides:
                    if m == method and pattern.fullmatch(raw_path):
                        raise HttpError(status, reply)
                for file_route in AREA_FILE_ROUTES:
                    reply = file_route(self, method, raw_path, headers, body)
                    if reply is not NO_ROUTE:
                        return reply
                if path == "/api2/auth-token/" and method == "POST":
                    return 200, self.sign_in(form, headers), {}
                if path == "/api2/server-info/" and method == "GET":
                    return 200, {"version": self.version, "features": self.features}, {}
                auth = headers.get("Authorization") or ""
                account = self.tokens.get(auth[len("Token "):]) if auth.startswith("Token ") else None
                if account is None:
                    raise HttpError(401, {"detail": "Invalid token"})
                return 200, self.route(method, path, query, form, account), {}
            except HttpError as e:
                return e.status, e.body, e.headers


def _int(query, key, default):
    try:
        return max(1, int(query[key][0]))
    except (KeyError, ValueError):
        return default


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in two writes: with Nagle on, the body would wait
    # for the client's delayed ACK of the headers (40 ms a reply), which no real
    # server front end (nginx sets tcp_nodelay) makes its clients wait.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        status, reply, extra = self.server.fake.handle(self.command, self.path, self.headers, body)
        raw = isinstance(reply, RawBody)
        data = reply.data if raw else json.dumps(reply).encode()
        self.send_response(status)
        self.send_header("Content-Type", reply.content_type if raw else "application/json")
        self.send_header("Content-Length", str(len(data)))
        for k, v in extra.items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = _serve


# The areas' modules register their routes and seeds on import (see AREA_ROUTES).
import fake_shares  # noqa: E402,F401
import fake_dashboard  # noqa: E402,F401
import fake_libraries  # noqa: E402,F401
