"""A stateful fake Synology NAS for the end-to-end tests: the FileStation web
API under /webapi/ over HTTPS on 127.0.0.1, with an in-memory tree.

    with FakeNas(scratch_dir) as nas:                    # its own throwaway CA
    with FakeNas(d, cert=seafile_pem, key=seafile_key):  # the Seafile fake's certificate
    with FakeNas(d, self_signed=True) as nas:            # a NAS's own certificate
        nas.public_key_pin                               # "sha256//..." to trust it
    with FakeNas(d, otp="123456") as nas:                # the account needs a one-time code

auth.cgi (SYNO.API.Auth login, form body): 400 wrong account or password,
403 when a code is needed and none came, 404 wrong code, else a session id.
query.cgi (SYNO.API.Info): SYNO.FileStation.List at "entry.cgi".
entry.cgi: List list_share/list, CreateFolder, Rename, Delete, CopyMove
start/status (finished after `move_polls` polls), Download, Upload
(multipart). A call with a session id that is not live answers 119;
`expire_sessions()` ends every live session. Every request is logged in `log`
as (method, path, query, body bytes).
"""
import base64
import itertools
import json
import os
import posixpath
import ssl
import subprocess
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

NAS_ACCOUNT = "nasadmin"
NAS_PASSWORD = "nas password ü"
MTIME = 1700000000


def _openssl(*args, input=None):
    return subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60, input=input).stdout


def make_self_signed(directory):
    """A self-signed certificate for 127.0.0.1: (cert.pem, key.pem)."""
    key, pem = os.path.join(directory, "nas.key"), os.path.join(directory, "nas.pem")
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=synology",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost")
    return pem, key


def public_key_pin(cert_pem_path):
    """"sha256//<base64>" of the certificate's SubjectPublicKeyInfo."""
    pub = _openssl("x509", "-in", cert_pem_path, "-noout", "-pubkey")
    der = _openssl("pkey", "-pubin", "-outform", "der", input=pub)
    digest = _openssl("dgst", "-sha256", "-binary", input=der)
    return "sha256//" + base64.b64encode(digest).decode()


class FakeNas:
    def __init__(self, directory, *, cert=None, key=None, self_signed=False, otp=None,
                 account=NAS_ACCOUNT, password=NAS_PASSWORD, seed=True):
        self.lock = threading.RLock()
        self.log = []
        self.accounts = {account: password}
        self.otp = otp
        self.live = set()
        self.move_polls = 2
        self.tasks = {}
        self.tree = {}  # path -> {"dir": bool, "content": bytes, "mtime": int}
        self._sids = itertools.count(1)
        self._tasks = itertools.count(1)
        self.ca = None
        if cert and key:
            self.cert, self.key = cert, key
        elif self_signed:
            self.cert, self.key = make_self_signed(directory)
            self.ca = self.cert
        else:
            from fake_seafile import make_pki
            nas_dir = os.path.join(directory, "nas-pki")
            os.makedirs(nas_dir, exist_ok=True)
            self.ca, self.cert, self.key = make_pki(nas_dir)
        self.public_key_pin = public_key_pin(self.cert)
        if seed:
            for path in ("/photo", "/photo/2024", "/backup"):
                self.add_folder(path)
            self.add_file("/photo/welcome.txt", b"Hello from the NAS\n")
            self.add_file("/photo/2024/summer.jpg", b"\xff\xd8 not really a jpeg")
        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.fake = self
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.host = "127.0.0.1"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    # --- state helpers
    def add_folder(self, path, mtime=MTIME):
        with self.lock:
            self.tree[path] = {"dir": True, "content": b"", "mtime": mtime}

    def add_file(self, path, content, mtime=MTIME):
        with self.lock:
            self.tree[path] = {"dir": False, "content": bytes(content), "mtime": mtime}

    def expire_sessions(self):
        with self.lock:
            self.live.clear()

    def calls(self, method):
        return [entry for entry in self.log if f"method={method}&" in entry[2] or
                (method == "upload" and entry[0] == "POST" and entry[1].endswith("entry.cgi"))]

    # --- the API
    def login(self, form):
        account, password = form.get("account"), form.get("passwd")
        if self.accounts.get(account) != password:
            return _fail(400)
        if self.otp is not None:
            if "otp_code" not in form:
                return _fail(403)
            if form["otp_code"] != self.otp:
                return _fail(404)
        sid = f"e2e-sid-{next(self._sids)}"
        self.live.add(sid)
        return _ok({"sid": sid})

    def _children(self, folder):
        return [(p, n) for p, n in self.tree.items() if p != folder and posixpath.dirname(p) == folder]

    def _list(self, params, shares):
        folder = "/"
        if not shares:
            folder = json.loads(params.get("folder_path", "null") or "null")
            node = self.tree.get(folder)
            if not node or not node["dir"]:
                return _fail(408)
        entries = self._children(folder)
        sort_by = json.loads(params.get("sort_by", '"name"'))
        key = {"size": lambda e: len(e[1]["content"]), "mtime": lambda e: e[1]["mtime"]}.get(
            sort_by, lambda e: e[0])
        entries.sort(key=key, reverse=json.loads(params.get("sort_direction", '"asc"')) == "desc")
        offset, limit = int(params.get("offset", "0")), int(params.get("limit", "0"))
        items = []
        for path, node in entries[offset:offset + limit]:
            item = {"name": posixpath.basename(path), "path": path}
            additional = {"time": {"mtime": node["mtime"], "atime": node["mtime"]}}
            if not shares:
                item["isdir"] = node["dir"]
                additional["size"] = 4096 if node["dir"] else len(node["content"])
            item["additional"] = additional
            items.append(item)
        return _ok({"shares" if shares else "files": items, "total": len(entries), "offset": offset})

    def _move(self, sources, dest):
        for src in sources:
            base = posixpath.dirname(src)
            moved = {p: n for p, n in self.tree.items() if p == src or p.startswith(src + "/")}
            for p in moved:
                del self.tree[p]
            for p, n in moved.items():
                self.tree[posixpath.join(dest, posixpath.relpath(p, base))] = n

    def entry(self, method_http, params, upload_parts):
        method = "upload" if method_http == "POST" else params.get("method", "")
        if params.get("_sid") not in self.live:
            return _fail(119)
        if method == "upload":
            names = [p[0] for p in upload_parts]
            if names != ["api", "version", "method", "path", "create_parents", "file"]:
                return _fail(990)
            folder = upload_parts[3][1].decode()
            if folder not in self.tree:
                return _fail(408)
            target = posixpath.join(folder, upload_parts[5][2])
            if target in self.tree:
                return _fail(414)
            self.tree[target] = {"dir": False, "content": upload_parts[5][1], "mtime": MTIME}
            return _ok()
        if method in ("list_share", "list"):
            return self._list(params, method == "list_share")
        path = json.loads(params["path"]) if "path" in params else None
        if method == "create":
            parent = json.loads(params["folder_path"])[0]
            target = posixpath.join(parent, json.loads(params["name"])[0])
            if parent not in self.tree:
                return _fail(408)
            if target in self.tree:
                return _fail(414)
            self.add_folder(target)
            return _ok({"folders": [{"path": target}]})
        if method == "rename":
            src = path[0]
            dst = posixpath.join(posixpath.dirname(src), json.loads(params["name"])[0])
            if src not in self.tree:
                return _fail(408)
            if dst in self.tree:
                return _fail(414)
            for p in [p for p in self.tree if p == src or p.startswith(src + "/")]:
                self.tree[dst + p[len(src):]] = self.tree.pop(p)
            return _ok()
        if method == "delete":
            for target in path:
                if target not in self.tree:
                    return _fail(408)
                for p in [p for p in self.tree if p == target or p.startswith(target + "/")]:
                    del self.tree[p]
            return _ok()
        if method == "start":
            task = f"FileStation_{next(self._tasks)}"
            self.tasks[task] = {"paths": path, "dest": json.loads(params["dest_folder_path"]),
                                "left": self.move_polls, "polls": self.move_polls}
            return _ok({"taskid": task})
        if method == "status":
            task = self.tasks.get(json.loads(params.get("taskid", "null")))
            if task is None:
                return _fail(599)
            # As FileStation reports it: progress a fraction of 1, the bytes
            # done of the total beside it.
            total = sum(len(n["content"]) for p, n in self.tree.items() if not n["dir"] and any(
                p == src or p.startswith(src + "/") for src in task["paths"]))
            status = {"dest_folder_path": task["dest"], "path": task["paths"][0],
                      "processing_path": task["paths"][0], "total": total}
            if task["left"] == 0:
                self._move(task["paths"], task["dest"])
                task["left"] = -1
            elif task["left"] > 0:
                task["left"] -= 1
                done = task["polls"] - task["left"]
                progress = done / (task["polls"] + 1)
                return _ok({**status, "finished": False, "progress": progress,
                            "processed_size": int(total * progress)})
            return _ok({**status, "finished": True, "progress": 1.0, "processed_size": total})
        if method == "download":
            node = self.tree.get(path[0])
            if not node or node["dir"]:
                return _fail(408)
            return 200, "application/octet-stream", node["content"]
        return _fail(103)


def _ok(data=None):
    body = {"success": True}
    if data is not None:
        body["data"] = data
    return 200, "application/json", json.dumps(body).encode()


def _fail(code):
    return 200, "application/json", json.dumps({"success": False, "error": {"code": code}}).encode()


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in two writes: with Nagle on, the body would wait
    # for the client's delayed ACK of the headers (40 ms a reply), which no real
    # server front end (nginx sets tcp_nodelay) makes its clients wait.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def _handle(self):
        fake = self.server.fake
        parsed = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        params = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        with fake.lock:
            fake.log.append((self.command, parsed.path, parsed.query, body))
            if parsed.path == "/webapi/auth.cgi" and self.command == "POST":
                reply = fake.login(dict(urllib.parse.parse_qsl(body.decode(), keep_blank_values=True)))
            elif parsed.path == "/webapi/query.cgi":
                reply = _ok({"SYNO.API.Auth": {"path": "auth.cgi"}, "SYNO.FileStation.List": {"path": "entry.cgi"}})
            elif parsed.path == "/webapi/entry.cgi":
                parts = []
                if self.command == "POST":
                    parts = _multipart(self.headers.get("Content-Type", ""), body)
                try:
                    reply = fake.entry(self.command, params, parts)
                except (KeyError, IndexError, TypeError, ValueError, AttributeError):
                    reply = _fail(101)  # a malformed parameter, as the NAS answers it
            else:
                reply = (404, "text/html", b"<html>not found</html>")
        status, content_type, payload = reply
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = _handle
    do_POST = _handle


def _multipart(content_type, body):
    """[(name, bytes, filename)] of a multipart/form-data body, in order."""
    boundary = None
    for piece in content_type.split(";"):
        piece = piece.strip()
        if piece.startswith("boundary="):
            boundary = piece[len("boundary="):].strip('"')
    if not boundary:
        return []
    parts = []
    for chunk in body.split(b"--" + boundary.encode())[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, content = chunk.lstrip(b"\r\n").partition(b"\r\n\r\n")
        content = content[:-2] if content.endswith(b"\r\n") else content
        name = filename = ""
        for line in head.decode(errors="replace").split("\r\n"):
            if line.lower().startswith("content-disposition"):
                for attr in line.split(";")[1:]:
                    k, _, v = attr.strip().partition("=")
                    if k == "name":
                        name = v.strip('"')
                    elif k == "filename":
                        filename = v.strip('"')
        parts.append((name, content, filename))
    return parts
