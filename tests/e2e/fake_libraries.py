"""Libraries, the library trash, folder contents, the system library, the
version-history limit and the file server of the end-to-end fake Seafile
server.

Builds on the server's own state: `fake.libraries` holds the active libraries
(repo id -> record, made by `fake.add_library`); this module adds to each
record the members the libraries API shows (`status`, `file_count`,
`last_modified`, `keep_days`) and keeps

  fake.trash_libraries   repo id -> the record, its `delete_time` and the shares it had
  fake.library_files     repo id -> {path: entry}; a folder is {"dir": True, "mtime"},
                         a file {"data": bytes, "mtime"}; "/" is always there
  fake.file_tokens       token -> ("download", repo id, path) or ("upload", repo id)
  fake.system_repo_id    the system library's id (owner "System")

Download and upload links point back at the fake itself
("https://127.0.0.1:PORT/seafhttp/files/TOKEN/NAME" and
".../seafhttp/upload-api/TOKEN"); the file "Régi hivatkozás.txt" in the
library "Archívum" is handed out with an http:// link, and so are upload links
while `fake.insecure_upload_links` is true: such links must never be requested
(`fake.insecure_requests` counts the ones that came).
Everything is stateful: renames, status changes, transfers, deletions to the
trash, restores, purges, emptying the trash, entry deletions and uploads stay
until the fake is dropped. A transfer behaves by the fake's server version:
12.0 and later drop the library's shares unless `reshare` is "true"; 11.x
ignores `reshare` and keeps the user shares and the group shares of the
groups the new owner is a member of.
"""

import copy
import itertools
import re
import urllib.parse

import fake_seafile
from fake_seafile import AREA_FILE_ROUTES, AREA_ROUTES, AREA_SEEDS, NO_ROUTE, HttpError, RawBody, api_error

LIBRARIES = "/api/v2.1/admin/libraries/"
TRASH = "/api/v2.1/admin/trash-libraries/"
SYSTEM = "/api/v2.1/admin/system-library/"
LIBRARY_PATH = re.compile(r"/api/v2\.1/admin/libraries/([^/]+)/(?:(dirents|dirent|history-limit)/)?")
TRASH_PATH = re.compile(r"/api/v2\.1/admin/trash-libraries/([^/]+)/")
FILES_PATH = re.compile(r"/seafhttp/files/([^/]+)/[^/]*")
UPLOAD_PATH = re.compile(r"/seafhttp/upload-api/([^/]+)")
SYSTEM_OWNER = "System"
INSECURE_FILE = "Régi hivatkozás.txt"

# (name, owner local part, size, file count, status) of the seeded libraries.
SEED_LIBRARIES = [
    ("Jelentések", "anna.kovacs", 48_300_000, 212, "normal"),
    ("Projekt Alfa", "bela.nagy", 1_250_000_000, 4_810, "normal"),
    ("Szerződések", "csilla.toth", 9_800_000, 61, "read-only"),
    ("Fotók 2023", "david.szabo", 7_600_000_000, 12_044, "normal"),
    ("HR anyagok", "eva.horvath", 3_400_000, 38, "normal"),
    ("Pénzügy", "ferenc.varga", 120_000_000, 903, "read-only"),
    ("Tesztadatok", "gabor.kiss", 0, 0, "normal"),
    ("Oktatás", "hajnalka.molnar", 560_000_000, 377, "normal"),
    ("Archívum", "istvan.nemeth", 2_100_000_000, 8_120, "read-only"),
    ("Jogi ügyek", "judit.farkas", 15_000_000, 77, "normal"),
    ("Ügyfelek", "krisztian.balogh", 88_000_000, 640, "normal"),
    ("Design", "laura.papp", 940_000_000, 1_502, "normal"),
    ("Beszerzés", "marton.takacs", 6_100_000, 45, "normal"),
    ("Rendezvények", "nora.juhasz", 230_000_000, 688, "normal"),
    ("Logisztika", "oliver.lakatos", 42_000_000, 120, "normal"),
    ("Kutatás", "petra.meszaros", 3_300_000_000, 9_001, "normal"),
    ("Sajtó", "reka.olah", 19_000_000, 133, "normal"),
    ("IT leltár", "sandor.simon", 2_700_000, 19, "normal"),
    ("Minőségügy", "tamas.racz", 11_000_000, 84, "normal"),
    ("Értékesítés", "viktoria.fekete", 71_000_000, 455, "normal"),
    ("Biztonság", "zoltan.szilagyi", 1_900_000, 12, "normal"),
    ("Quarterly reports", "alice.smith", 25_000_000, 96, "normal"),
    ("Personal", "bob.jones", 310_000_000, 2_210, "normal"),
    ("Recipes", "carol.white", 450_000, 17, "normal"),
    ("Thesis", "dan.brown", 67_000_000, 240, "normal"),
    ("Travel", "erin.green", 1_100_000_000, 3_050, "normal"),
    ("Invoices", "frank.black", 8_900_000, 402, "normal"),
    ("Music", "grace.hall", 4_200_000_000, 7_770, "normal"),
]
ENCRYPTED_LIBRARY = ("Titkos", "henry.king", 5_500_000, 31)
# (name, owner local part, delete time) of the libraries seeded into the trash.
SEED_TRASH = [
    ("Régi projekt", "anna.kovacs", "2024-06-03T09:15:00+00:00"),
    ("Old backups", "ivy.wright", "2024-06-20T17:40:00+00:00"),
    ("Temp", "bob.jones", "2024-07-01T08:00:00+00:00"),
    ("Duplicate photos", "david.szabo", "2024-07-02T12:30:00+00:00"),
]
SEED_TREE = {
    "/Dokumentumok": None,
    "/Dokumentumok/Összefoglaló.docx": b"PK\x03\x04 docx bytes",
    "/Dokumentumok/Jegyzet.txt": "Ez egy jegyzet.\n".encode(),
    "/Dokumentumok/2024": None,
    "/Dokumentumok/2024/Q1.xlsx": b"PK\x03\x04 xlsx bytes " * 20,
    "/Képek": None,
    "/Képek/logo.png": b"\x89PNG\r\n\x1a\n" + bytes(range(256)),
    "/README.md": b"# Read me\n\nA short file.\n",
    "/empty.bin": b"",
}
_counter = itertools.count(1)


def _one(values, key):
    return (values.get(key) or [""])[0]


def _now(fake):
    return fake._stamp()


def _size_text(n):
    if n < 1000:
        return f"{n} bytes"
    for unit in ("KB", "MB", "GB", "TB"):
        n /= 1000
        if n < 1000 or unit == "TB":
            return f"{n:.1f} {unit}"


def _state(fake):
    """The module's own tables, made on first use (tests may build a fake without seeding)."""
    if not hasattr(fake, "trash_libraries"):
        fake.trash_libraries = {}
        fake.library_files = {}
        fake.file_tokens = {}
        fake.system_repo_id = None
        fake.insecure_requests = 0
        fake.insecure_upload_links = False
    return fake


def _files(fake, rid):
    return _state(fake).library_files.setdefault(rid, {"/": {"dir": True, "mtime": "2024-03-01T08:00:00+00:00"}})


def add_tree(fake, rid, tree, mtime="2024-05-10T09:30:00+00:00"):
    """Adds folders (value None) and files (bytes) at absolute paths to a library."""
    with fake.lock:
        files = _files(fake, rid)
        for path, data in tree.items():
            if data is None:
                files[path] = {"dir": True, "mtime": mtime}
            else:
                files[path] = {"data": data, "mtime": mtime}


def _library_json(fake, rid, lib):
    return {"id": rid, "name": lib["name"], "owner": lib["owner"],
            "owner_name": fake._user_name(lib["owner"]) if lib["owner"] != SYSTEM_OWNER else SYSTEM_OWNER,
            "owner_email": lib["owner"], "owner_contact_email": lib["owner"],
            "size": lib["size"], "file_count": lib.get("file_count", 0), "encrypted": lib["encrypted"],
            "status": lib.get("status", "normal"),
            "last_modified": lib.get("last_modified", "2024-06-01T12:00:00+00:00"),
            "group_name": lib.get("group_name"), "is_system_library": rid == fake.system_repo_id}


def _trash_json(fake, rid, rec):
    lib = rec["library"]
    return {"id": rid, "name": lib["name"], "owner": lib["owner"], "owner_name": fake._user_name(lib["owner"]),
            "group_name": lib.get("group_name"), "delete_time": rec["delete_time"],
            "size": lib["size"], "encrypted": lib["encrypted"]}


def _page(query, default_per_page=100):
    try:
        page = max(1, int(_one(query, "page") or 1))
        per_page = max(1, int(_one(query, "per_page") or default_per_page))
    except ValueError:
        raise api_error(400, "page invalid.")
    return page, per_page


def trash_library(fake, rid, delete_time=None):
    """Moves an active library into the trash with the shares it had."""
    with fake.lock:
        lib = fake.libraries.pop(rid)
        shares = ([s for s in fake.user_shares if s[1] == rid], [s for s in fake.group_shares if s[1] == rid])
        fake.user_shares[:] = [s for s in fake.user_shares if s[1] != rid]
        fake.group_shares[:] = [s for s in fake.group_shares if s[1] != rid]
        _state(fake).trash_libraries[rid] = {"library": lib, "delete_time": delete_time or _now(fake),
                                             "shares": shares}


def _restore(fake, rid):
    rec = fake.trash_libraries.pop(rid)
    fake.libraries[rid] = rec["library"]
    users, groups = rec["shares"]
    fake.user_shares.extend(users)
    fake.group_shares.extend(groups)


def _purge(fake, rid):
    del fake.trash_libraries[rid]
    fake.library_files.pop(rid, None)


def seed(fake):
    _state(fake)
    for rid, lib in fake.libraries.items():
        n = int(rid[:8], 16)
        lib.setdefault("file_count", n * 7)
        lib.setdefault("status", "normal")
        lib.setdefault("last_modified", f"2024-06-{1 + n % 28:02d}T{8 + n % 10:02d}:15:00+00:00")
        lib.setdefault("keep_days", -1)
    for i, (name, owner, size, count, status) in enumerate(SEED_LIBRARIES):
        rid = fake.add_library(name, f"{owner}@example.org", size=size)
        lib = fake.libraries[rid]
        lib.update({"file_count": count, "status": status, "keep_days": [-1, 30, 0, 90][i % 4],
                    "last_modified": f"2024-0{1 + i % 9}-{1 + i % 28:02d}T{9 + i % 9:02d}:0{i % 10}:00+00:00"})
    name, owner, size, count = ENCRYPTED_LIBRARY
    rid = fake.add_library(name, f"{owner}@example.org", size=size, encrypted=True)
    fake.libraries[rid].update({"file_count": count, "status": "normal", "keep_days": -1,
                                "last_modified": "2024-05-05T05:05:05+00:00"})
    rid = fake.add_library("My Library Template", SYSTEM_OWNER, size=1_200)
    fake.libraries[rid].update({"file_count": 2, "status": "normal", "keep_days": -1,
                                "last_modified": "2024-01-01T00:00:00+00:00",
                                "description": "Every new user's library starts with these files."})
    fake.system_repo_id = rid
    add_tree(fake, rid, {"/Welcome.md": b"# Welcome\n", "/Templates": None,
                         "/Templates/Letter.docx": b"PK\x03\x04 letter"})
    for name, owner, when in SEED_TRASH:
        rid = fake.add_library(name, f"{owner}@example.org")
        fake.libraries[rid].update({"file_count": 3, "status": "normal", "keep_days": -1})
        trash_library(fake, rid, when)
    for rid, lib in fake.libraries.items():
        if rid != fake.system_repo_id and not lib["encrypted"]:
            add_tree(fake, rid, SEED_TREE)
        if lib["name"] == "Archívum":
            add_tree(fake, rid, {f"/{INSECURE_FILE}": b"never fetched"})
        if lib["name"] == "Kampányok":
            add_tree(fake, rid, {"/Kampány 2024": None, "/régi.pptx": b"slides"})
        if lib["name"] == "Forráskód":
            add_tree(fake, rid, {"/uploads": None})
        if lib["name"] == "Budget":
            add_tree(fake, rid, {"/2025.xlsx": b"PK\x03\x04 budget"})
        if lib["name"] == "Közös dokumentumok":
            add_tree(fake, rid, {"/Szabályzat.pdf": b"%PDF-1.4 policy", "/Beérkező": None})


# ------------------------------------------------------------------ libraries

def _route_libraries(fake, method, query):
    if method != "GET":
        return NO_ROUTE
    libs = list(fake.libraries.items())
    if "owner" in query:
        owner = _one(query, "owner")
        return {"name": owner, "repos": [_library_json(fake, rid, lib) for rid, lib in libs if lib["owner"] == owner]}
    if "name" in query:
        text = _one(query, "name").lower()
        return {"name": _one(query, "name"),
                "repos": [_library_json(fake, rid, lib) for rid, lib in libs if text in lib["name"].lower()]}
    page, per_page = _page(query)
    order_by = _one(query, "order_by")
    if order_by in ("size", "file_count"):
        libs.sort(key=lambda item: item[1].get(order_by, 0), reverse=True)
    start = (page - 1) * per_page
    return {"repos": [_library_json(fake, rid, lib) for rid, lib in libs[start:start + per_page]],
            "page_info": {"has_next_page": start + per_page < len(libs), "current_page": page}}


def _change_library(fake, rid, form):
    lib = fake.libraries[rid]
    if rid == fake.system_repo_id and ("owner" in form or "name" in form):
        raise api_error(400, "System library can not be changed.")
    if "name" in form:
        name = _one(form, "name")
        if not name.strip() or "/" in name or len(name) > 255:
            raise api_error(400, "name invalid.")
        lib["name"] = name
    if "status" in form:
        status = _one(form, "status")
        if status not in ("normal", "read-only"):
            raise api_error(400, "status invalid.")
        lib["status"] = status
    if "owner" in form:
        owner = _one(form, "owner")
        if owner.endswith("@seafile_group"):
            gid = owner[: -len("@seafile_group")]
            if not gid.isdigit() or int(gid) not in fake.groups:
                raise api_error(404, f"Group {gid} not found.")
        elif owner not in fake.users:
            raise api_error(404, f"User {owner} not found.")
        if owner == lib["owner"]:
            raise api_error(400, f"Library can not be transferred to owner {owner}.")
        if not fake.transfer_honours_reshare:
            # 11.x ignores `reshare`: the user shares are re-created, and the
            # group shares of the groups the new owner is a member of.
            fake.group_shares[:] = [s for s in fake.group_shares
                                    if s[1] != rid or owner in fake.groups.get(s[0], {}).get("members", {})]
        elif _one(form, "reshare").lower() != "true":
            fake.user_shares[:] = [s for s in fake.user_shares if s[1] != rid]
            fake.group_shares[:] = [s for s in fake.group_shares if s[1] != rid]
        lib["owner"] = owner
    lib["last_modified"] = _now(fake)
    return _library_json(fake, rid, lib)


def _entry_json(path, entry):
    name = path.rsplit("/", 1)[-1]
    parent = path.rsplit("/", 1)[0] or "/"
    if entry.get("dir"):
        return {"is_file": False, "obj_name": name, "file_size": "", "last_update": entry["mtime"],
                "parent_dir": parent, "path": path}
    return {"is_file": True, "obj_name": name, "file_size": _size_text(len(entry["data"])),
            "last_update": entry["mtime"], "parent_dir": parent, "path": path}


def _normal(path):
    """The path as the server reads it: one leading slash, no trailing one, no empty segments."""
    return "/" + "/".join(p for p in path.split("/") if p)


def _dirents(fake, rid, lib, parent_dir):
    files = _files(fake, rid)
    folder = _normal(parent_dir)
    if folder not in files or not files[folder].get("dir"):
        raise api_error(404, f"Folder {parent_dir} not found.")
    prefix = "" if folder == "/" else folder
    children = sorted((p for p in files if p != "/" and p.rsplit("/", 1)[0] == prefix),
                      key=lambda p: (not files[p].get("dir"), p.lower()))
    return {"repo_id": rid, "repo_name": lib["name"], "is_system_library": rid == fake.system_repo_id,
            "dirent_list": [_entry_json(p, files[p]) for p in children]}


def _token(fake, kind, *rest):
    token = f"{kind[0]}{next(_counter):04d}c0ffee{len(fake.file_tokens):03d}"
    fake.file_tokens[token] = (kind, *rest)
    return token


def _dirent(fake, rid, lib, method, query):
    path = _one(query, "path")
    files = _files(fake, rid)
    target = _normal(path)
    if target == "/" or target not in files:
        raise api_error(404, f"File or folder {path} not found.")
    if method == "DELETE":
        for p in [p for p in files if p == target or p.startswith(target + "/")]:
            del files[p]
        lib["last_modified"] = _now(fake)
        return {"success": True}
    if method == "GET" and _one(query, "dl") == "1":
        if files[target].get("dir"):
            raise api_error(400, "Folder can not be downloaded.")
        token = _token(fake, "download", rid, target)
        name = urllib.parse.quote(target.rsplit("/", 1)[-1])
        scheme = "http" if target.rsplit("/", 1)[-1] == INSECURE_FILE else "https"
        return {"download_url": f"{scheme}://127.0.0.1:{fake.port}/seafhttp/files/{token}/{name}"}
    if method == "GET":
        return _entry_json(target, files[target])
    return NO_ROUTE


def _history_limit(fake, rid, lib, method, form):
    if lib["encrypted"]:
        raise api_error(403, "Permission denied.")
    if method == "PUT":
        try:
            days = int(_one(form, "keep_days"))
        except ValueError:
            raise api_error(400, "keep_days invalid.")
        lib["keep_days"] = days
    elif method != "GET":
        return NO_ROUTE
    return {"keep_days": lib.get("keep_days", -1)}


def _route_library(fake, method, rid, area, query, form):
    if rid not in fake.libraries:
        raise api_error(404, f"Library {rid} not found.")
    lib = fake.libraries[rid]
    if area is None and method == "PUT":
        return _change_library(fake, rid, form)
    if area is None and method == "DELETE":
        if rid == fake.system_repo_id:
            raise api_error(400, "System library can not be deleted.")
        trash_library(fake, rid)
        return {"success": True}
    if area is None and method == "GET":
        return _library_json(fake, rid, lib)
    if area == "dirents" and method == "GET":
        return _dirents(fake, rid, lib, _one(query, "parent_dir"))
    if area == "dirent":
        return _dirent(fake, rid, lib, method, query)
    if area == "history-limit":
        return _history_limit(fake, rid, lib, method, form)
    return NO_ROUTE


# ------------------------------------------------------------------ trash

def _route_trash(fake, method, rid, query):
    if rid is None:
        if method == "GET":
            page, per_page = _page(query)
            rows = sorted(fake.trash_libraries.items(), key=lambda item: item[1]["delete_time"], reverse=True)
            start = (page - 1) * per_page
            return {"repos": [_trash_json(fake, r, rec) for r, rec in rows[start:start + per_page]],
                    "page_info": {"has_next_page": start + per_page < len(rows), "current_page": page}}
        if method == "DELETE":
            for r in list(fake.trash_libraries):
                _purge(fake, r)
            return {"success": True}
        return NO_ROUTE
    if rid not in fake.trash_libraries:
        raise api_error(404, f"Library {rid} not found.")
    if method == "PUT":
        _restore(fake, rid)
        return {"success": True}
    if method == "DELETE":
        _purge(fake, rid)
        return {"success": True}
    return NO_ROUTE


# ------------------------------------------------------------------ system library

def _route_system(fake, method, tail, query):
    if method != "GET" or fake.system_repo_id not in fake.libraries:
        return NO_ROUTE
    rid = fake.system_repo_id
    if tail == "":
        lib = fake.libraries[rid]
        return {"id": rid, "name": lib["name"], "description": lib.get("description", "")}
    if tail == "upload-link/":
        parent = _normal(_one(query, "path"))
        files = _files(fake, rid)
        if parent not in files or not files[parent].get("dir"):
            raise api_error(404, f"Folder {_one(query, 'path')} not found.")
        token = _token(fake, "upload", rid, fake.insecure_upload_links)
        scheme = "http" if fake.insecure_upload_links else "https"
        return {"upload_link": f"{scheme}://127.0.0.1:{fake.port}/seafhttp/upload-api/{token}"}
    return NO_ROUTE


def route(fake, method, path, query, form, account):
    _state(fake)
    if path == LIBRARIES:
        return _route_libraries(fake, method, query)
    if path == TRASH:
        return _route_trash(fake, method, None, query)
    m = TRASH_PATH.fullmatch(path)
    if m:
        return _route_trash(fake, method, urllib.parse.unquote(m.group(1)), query)
    if path.startswith(SYSTEM):
        return _route_system(fake, method, path[len(SYSTEM):], query)
    m = LIBRARY_PATH.fullmatch(path)
    if m:
        return _route_library(fake, method, urllib.parse.unquote(m.group(1)), m.group(2), query, form)
    return NO_ROUTE


# ------------------------------------------------------------------ the file server

def _multipart(headers, body):
    """The parts of a multipart/form-data body: name -> (filename or None, bytes)."""
    m = re.search(r'boundary="?([^";]+)"?', headers.get("Content-Type") or "")
    if not m:
        raise HttpError(400, {"error": "Invalid multipart body."})
    parts = {}
    for chunk in body.split(b"--" + m.group(1).encode())[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, data = chunk.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        disposition = next((line for line in head.decode(errors="replace").split("\r\n")
                            if line.lower().startswith("content-disposition:")), "")
        name = re.search(r'\bname="((?:[^"\\]|\\.)*)"', disposition)
        filename = re.search(r'\bfilename="((?:[^"\\]|\\.)*)"', disposition)
        unescape = lambda s: re.sub(r"\\(.)", r"\1", s)  # noqa: E731
        if name:
            parts[unescape(name.group(1))] = (unescape(filename.group(1)) if filename else None, data)
    return parts


def _free_name(files, folder, name):
    prefix = "" if folder == "/" else folder
    if f"{prefix}/{name}" not in files:
        return name
    stem, dot, ext = name.rpartition(".")
    if not dot or not stem:
        stem, ext, dot = name, "", ""
    n = 1
    while f"{prefix}/{stem} ({n}){dot}{ext}" in files:
        n += 1
    return f"{stem} ({n}){dot}{ext}"


def file_route(fake, method, raw_path, headers, body):
    """The server's file links: no token header, bytes in and out."""
    path = urllib.parse.urlsplit(raw_path).path
    m = FILES_PATH.fullmatch(path)
    if m and method == "GET":
        link = _state(fake).file_tokens.get(m.group(1))
        if not link or link[0] != "download":
            return 404, {"error": "Bad access token."}, {}
        files = _files(fake, link[1])
        if link[2] not in files:
            return 404, {"error": "File not found."}, {}
        if link[2].rsplit("/", 1)[-1] == INSECURE_FILE:
            fake.insecure_requests += 1
        return 200, RawBody(files[link[2]]["data"], "application/octet-stream"), {}
    m = UPLOAD_PATH.fullmatch(path)
    if m and method == "POST":
        link = _state(fake).file_tokens.get(m.group(1))
        if not link or link[0] != "upload":
            return 403, {"error": "Access denied."}, {}
        if link[2]:
            fake.insecure_requests += 1
        parts = _multipart(headers, body)
        parent = _normal(parts.get("parent_dir", (None, b"/"))[1].decode(errors="replace"))
        if "file" not in parts or not parts["file"][0]:
            return 400, {"error": "No file uploaded."}, {}
        files = _files(fake, link[1])
        if parent not in files or not files[parent].get("dir"):
            return 404, {"error": "Parent dir doesn't exist."}, {}
        name = _free_name(files, parent, parts["file"][0])
        data = parts["file"][1]
        files[("" if parent == "/" else parent) + "/" + name] = {"data": data, "mtime": _now(fake)}
        lib = fake.libraries.get(link[1])
        if lib is not None:
            lib["size"] += len(data)
            lib["file_count"] = lib.get("file_count", 0) + 1
        return 200, [{"name": name, "id": f"{len(data):040x}", "size": len(data)}], {}
    return NO_ROUTE


AREA_ROUTES.append(route)
AREA_SEEDS.append(seed)
AREA_FILE_ROUTES.append(file_route)
