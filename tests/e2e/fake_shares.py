"""Shares, share links and upload links of the end-to-end fake Seafile server.

Builds on the server's own state: `fake.user_shares` (email, repo id,
permission) and `fake.group_shares` (group id, repo id, permission) hold the
library shares, `fake.libraries` the libraries. A share made as folder
administrator is kept with the permission "admin" and answered the way the
server does: permission "rw" with is_admin true. Links live in
`fake.share_links` and `fake.upload_links` (token -> record). Everything is
stateful: permission changes and revokes stay until the fake is dropped.
"""

import re
import urllib.parse

import fake_seafile
from fake_seafile import AREA_ROUTES, AREA_SEEDS, NO_ROUTE, HttpError, api_error

SHARES = "/api/v2.1/admin/shares/"
LINK_PATH = re.compile(r"/api/v2\.1/admin/(share-links|upload-links)/(?:([^/]+)/)?")
PERMISSIONS = ("r", "rw", "admin")


def _one(values, key):
    return (values.get(key) or [""])[0]


def _library(fake, repo_id):
    if repo_id not in fake.libraries:
        raise api_error(404, f"Library {repo_id} not found.")
    return fake.libraries[repo_id]


def _link_table(fake, upload):
    name = "upload_links" if upload else "share_links"
    if not hasattr(fake, name):
        setattr(fake, name, {})
    return getattr(fake, name)


def add_share_link(fake, repo_id, path, creator, *, is_dir=False, view_cnt=0, expire_date=None,
                   is_expired=False, upload=False, ctime="2024-06-01T09:00:00+00:00"):
    """A share link (or an upload link) to `path` in the library; returns its token."""
    with fake.lock:
        n = len(_link_table(fake, False)) + len(_link_table(fake, True)) + 1
        while True:
            token = f"{'u' if upload else 's'}{n:03d}f3a9c2{repo_id[-4:]}"
            if token not in _link_table(fake, upload):
                break
            n += 1
        lib = fake.libraries[repo_id]
        record = {"token": token, "repo_id": repo_id, "repo_name": lib["name"], "path": path,
                  "obj_name": path.rstrip("/").rsplit("/", 1)[-1] or "/", "is_dir": is_dir,
                  "creator_email": creator, "creator_name": fake._user_name(creator),
                  "ctime": ctime, "view_cnt": view_cnt, "expire_date": expire_date,
                  "is_expired": is_expired}
        if upload:
            record["link"] = f"https://127.0.0.1/u/d/{token}/"
        else:
            record["link"] = f"https://127.0.0.1/{'d' if is_dir else 'f'}/{token}/"
        _link_table(fake, upload)[token] = record
        return token


def seed(fake):
    by_name = {lib["name"]: rid for rid, lib in fake.libraries.items()}
    common = by_name.get("Közös dokumentumok")
    marketing = by_name.get("Kampányok")
    source = by_name.get("Forráskód")
    budget = by_name.get("Budget")
    if common:
        # An administrator share beside the seeded ones, and one to a group.
        fake.share_to_user(common, "judit.farkas@example.org", "admin")
        support = next((gid for gid, g in fake.groups.items() if g["name"] == "Support team"), None)
        if support is not None:
            fake.group_shares.append((support, common, "r"))
        add_share_link(fake, common, "/Szabályzat.pdf", fake_seafile.ADMIN_EMAIL, view_cnt=14)
        add_share_link(fake, common, "/Beérkező/", fake_seafile.ADMIN_EMAIL, is_dir=True, upload=True,
                       view_cnt=2)
    if marketing:
        fake.share_to_user(marketing, "reka.olah@example.org", "r")
        add_share_link(fake, marketing, "/Kampány 2024/", "anna.kovacs@example.org", is_dir=True,
                       view_cnt=57, expire_date="2030-01-01T00:00:00+00:00",
                       ctime="2024-03-04T08:30:00+00:00")
        add_share_link(fake, marketing, "/régi.pptx", "bela.nagy@example.org", view_cnt=3,
                       expire_date="2024-01-31T23:59:59+00:00", is_expired=True,
                       ctime="2023-12-01T10:00:00+00:00")
    if source:
        add_share_link(fake, source, "/uploads/", "david.szabo@example.org", is_dir=True, upload=True,
                       ctime="2024-04-10T12:00:00+00:00")
    if budget:
        add_share_link(fake, budget, "/2025.xlsx", "ferenc.varga@example.org", view_cnt=1,
                       ctime="2024-07-07T07:07:07+00:00")


def _share_json(fake, kind, who, repo_id, permission):
    record = {"repo_id": repo_id, "repo_name": fake.libraries[repo_id]["name"], "path": "/",
              "share_type": kind, "permission": "rw" if permission == "admin" else permission,
              "is_admin": permission == "admin"}
    if kind == "user":
        record.update({"user_email": who, "user_name": fake._user_name(who)})
    else:
        record.update({"group_id": who, "group_name": fake.groups[who]["name"] if who in fake.groups else ""})
    return record


def _share_params(fake, values):
    repo_id = _one(values, "repo_id")
    _library(fake, repo_id)
    if _one(values, "path") != "/":
        raise api_error(404, f"Folder {_one(values, 'path')} not found.")
    kind = _one(values, "share_type")
    if kind not in ("user", "group"):
        raise api_error(400, "share_type invalid.")
    return repo_id, kind


def _share_target(fake, kind, text):
    if kind == "user":
        if text not in fake.users:
            raise api_error(404, f"User {text} not found.")
        return text
    try:
        gid = int(text)
    except ValueError:
        raise api_error(400, "share_to invalid.")
    if gid not in fake.groups:
        raise api_error(404, f"Group {gid} not found.")
    return gid


def _shares(fake, kind):
    return fake.user_shares if kind == "user" else fake.group_shares


def _route_shares(fake, method, query, form):
    if method == "GET":
        repo_id, kind = _share_params(fake, query)
        if kind == "user":
            return [_share_json(fake, kind, who, rid, perm) for who, rid, perm in fake.user_shares
                    if rid == repo_id]
        return [_share_json(fake, kind, gid, rid, perm) for gid, rid, perm in fake.group_shares
                if rid == repo_id]
    if method in ("PUT", "DELETE"):
        repo_id, kind = _share_params(fake, form)
        who = _share_target(fake, kind, _one(form, "share_to"))
        shares = _shares(fake, kind)
        index = next((i for i, (w, rid, _) in enumerate(shares) if w == who and rid == repo_id), None)
        if method == "PUT":
            permission = _one(form, "permission")
            if permission not in PERMISSIONS:
                raise api_error(400, "permission invalid.")
            if index is None:
                raise api_error(404, "Shared items not found")
            shares[index] = (who, repo_id, permission)
            return _share_json(fake, kind, who, repo_id, permission)
        if index is None:
            raise api_error(404, "Shared items not found")
        del shares[index]
        return {"success": True}
    return NO_ROUTE


def _link_list_json(record, upload):
    keys = ("token", "repo_id", "repo_name", "path" if upload else "obj_name", "creator_email",
            "creator_name", "ctime", "view_cnt", "expire_date", "is_expired", "link")
    return {k: record[k] for k in keys}


def _route_links(fake, method, segment, token, query):
    upload = segment == "upload-links"
    links = _link_table(fake, upload)
    if token is None:
        if method != "GET":
            return NO_ROUTE
        try:
            page = max(1, int(_one(query, "page") or 1))
            per_page = max(1, int(_one(query, "per_page") or 25))
        except ValueError:
            raise HttpError(400, {"error_msg": "page invalid."})
        rows = sorted(links.values(), key=lambda r: r["ctime"], reverse=True)
        order_by, direction = _one(query, "order_by"), _one(query, "direction")
        if order_by in ("ctime", "view_cnt"):
            rows = sorted(rows, key=lambda r: r[order_by], reverse=direction != "asc")
        start = (page - 1) * per_page
        key = "upload_link_list" if upload else "share_link_list"
        return {key: [_link_list_json(r, upload) for r in rows[start:start + per_page]], "count": len(rows)}
    token = urllib.parse.unquote(token)
    if token not in links:
        raise api_error(404, f"Link {token} not found.")
    if method == "GET":
        return dict(links[token])
    if method == "DELETE":
        del links[token]
        return {"success": True}
    return NO_ROUTE


def route(fake, method, path, query, form, account):
    if path == SHARES:
        return _route_shares(fake, method, query, form)
    m = LINK_PATH.fullmatch(path)
    if m:
        return _route_links(fake, method, m.group(1), m.group(2), query)
    return NO_ROUTE


AREA_ROUTES.append(route)
AREA_SEEDS.append(seed)
