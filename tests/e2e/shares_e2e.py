#!/usr/bin/env python3
"""End-to-end check of library shares, share and upload links, the share map,
one account's access and the XLSX share report: the real program driven
through invoke against the fake Seafile server and its seeded shares and
links (tests/e2e/fake_shares.py). Changes made through the program must show
in the fake server's state."""
import os
import stat
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_seafile import ADMIN_EMAIL as USER, ADMIN_PASSWORD as PASSWORD  # noqa: E402
from ui import run_ui_check  # noqa: E402
from checks import check  # noqa: E402

SKIP = 77
COMMON = "Közös dokumentumok"

# Runs a command with a progress channel of the shell; answers the reply and
# the messages the channel received before it.
WITH_CHANNEL = """
const [cmd, args, key] = arguments;
const done = arguments[arguments.length - 1];
const ipc = window.__PALVORIA_IPC__;
const messages = [];
const channel = new ipc.Channel(m => messages.push(typeof m === 'string' ? JSON.parse(m) : m));
ipc.invoke(cmd, Object.assign({}, args, {[key]: '__CHANNEL__:' + channel.id}))
  .then(v => done({ok: v, messages}), e => done({err: e, messages}));
"""


def library_page_override(fake):
    """The library list as the server pages it: one page with all libraries."""
    repos = [{"id": rid, "name": lib["name"], "owner": lib["owner"], "owner_name": fake._user_name(lib["owner"]),
              "owner_contact_email": lib["owner"], "size": lib["size"], "file_count": 1,
              "encrypted": lib["encrypted"], "status": "normal", "last_modified": "2024-06-01T12:00:00+00:00"}
             for rid, lib in fake.libraries.items()]
    fake.override("GET", r"/api/v2\.1/admin/libraries/\?page=1&per_page=100", 200,
                  {"repos": repos, "page_info": {"has_next_page": False, "current_page": 1}})
    return repos


def connect(session, base):
    got = session.invoke("create_profile", {"input": {"name": "E2E server", "baseUrl": base, "username": USER}})
    pid = (got.get("ok") or {}).get("id")
    got = session.invoke("authenticate", {"profileId": pid, "password": PASSWORD})
    check((got.get("ok") or {}).get("status") == "connected", f"signed in ({got})")


def library_shares(session, fake, out):
    common = next(rid for rid, lib in fake.libraries.items() if lib["name"] == COMMON)
    got = session.invoke("list_library_shares", {"repoId": f" {common} "})
    value = got.get("ok") or {}
    users = {s["target"]["email"]: s["permission"] for s in value.get("users", [])}
    check(users == {"anna.kovacs@example.org": "rw", "bela.nagy@example.org": "r",
                    "alice.smith@example.org": "r", "judit.farkas@example.org": "admin"},
          f"the library's user shares, the administrator share included ({users})")
    groups = [(s["target"]["name"], s["permission"]) for s in value.get("groups", [])]
    check(groups == [("Support team", "r")], f"the library's group share ({groups})")
    check(value.get("usersError") is None and value.get("groupsError") is None, "both reads succeeded")

    got = session.invoke("update_library_share", {"repoId": common, "permission": "rw",
                                                   "target": {"kind": "user", "email": " bela.nagy@example.org "}})
    check(got == {"ok": {"target": {"kind": "user", "email": "bela.nagy@example.org", "name": "Nagy Béla"},
                         "permission": "rw"}}, f"update_library_share -> {got}")
    check(("bela.nagy@example.org", common, "rw") in fake.user_shares, "the server holds the new permission")
    got = session.invoke("update_library_share", {"repoId": common, "permission": "owner",
                                                   "target": {"kind": "user", "email": "bela.nagy@example.org"}})
    check((got.get("err") or {}).get("code") == "invalidSharePermission", f"a word the server refuses ({got})")

    gid = next(g for g, lib, _ in fake.group_shares if lib == common)
    got = session.invoke("revoke_library_share", {"repoId": common, "target": {"kind": "group", "id": gid}})
    check(got == {"ok": None} and not any(lib == common for _, lib, _ in fake.group_shares),
          f"revoke_library_share removes the group share ({got})")
    got = session.invoke("revoke_library_share", {"repoId": common, "target": {"kind": "group", "id": gid}})
    check((got.get("err") or {}).get("code") == "shareNotFound", f"a second revoke finds nothing ({got})")
    got = session.invoke("revoke_library_share", {"repoId": common, "target": {"kind": "Group", "id": gid}})
    check((got.get("err") or {}).get("code") == "invalidRequestData", f"an unknown kind ({got})")


def links(session, fake, out):
    got = session.invoke("list_links", {"kind": "share", "page": 1, "perPage": 10, "orderBy": "view_cnt"})
    value = got.get("ok") or {}
    counts = [link["viewCnt"] for link in value.get("links", [])]
    check(counts == sorted(counts, reverse=True) and value.get("count") == len(fake.share_links),
          f"share links by views, most first ({counts}, count {value.get('count')})")
    expired = [link for link in value.get("links", []) if link["isExpired"]]
    check(len(expired) == 1 and expired[0]["expireDate"] == "2024-01-31T23:59:59+00:00",
          f"the expired link and its date ({expired})")
    got = session.invoke("list_links", {"kind": "upload", "page": 1, "perPage": 10})
    uploads = (got.get("ok") or {}).get("links", [])
    check(sorted(u["name"] for u in uploads) == ["/Beérkező/", "/uploads/"], f"upload links by path ({uploads})")

    token = value["links"][0]["token"] if value.get("links") else "none"
    got = session.invoke("get_link", {"kind": "share", "token": f"  {token} "})
    detail = got.get("ok") or {}
    check(detail.get("token") == token and detail.get("link", "").endswith(f"/{token}/")
          and len(detail) == 13, f"get_link -> {got}")
    got = session.invoke("revoke_link", {"kind": "share", "token": token})
    check(got == {"ok": None} and token not in fake.share_links, f"revoke_link removes the link ({got})")
    got = session.invoke("get_link", {"kind": "share", "token": token})
    check((got.get("err") or {}).get("code") == "shareLinkNotFound", f"a revoked link is gone ({got})")


def share_map(session, fake, out):
    repos = library_page_override(fake)
    got = session.execute_async(WITH_CHANNEL, "list_share_map", {}, "onProgress", timeout=60)
    value = got.get("ok") or {}
    check(value.get("librariesScanned") == len(repos) and value.get("truncated") is False
          and value.get("failures") == [], f"every library scanned ({str(value)[:300]})")
    expected = len(fake.user_shares) + len(fake.group_shares)
    rows = value.get("rows", [])
    check(len(rows) == expected, f"one row per share ({len(rows)} of {expected})")
    names = [r["repoName"].encode() for r in rows]
    check(names == sorted(names), "rows ordered by library name")
    messages = got.get("messages", [])
    phases = [m["data"]["key"] for m in messages if m.get("event") == "phase"]
    check(phases == ["shareMap.libraries", "shareMap.shares"], f"the two phases ({phases})")
    check(messages and messages[-1] == {"event": "advance", "data": {"done": 2 * len(repos)}},
          f"the closing count ({messages[-1:] })")
    fake.clear_overrides()
    return value


def user_access(session, fake, out):
    email = "anna.kovacs@example.org"
    owned = [r for r in library_page_override(fake) if r["owner"] == email]
    fake.override("GET", r"/api/v2\.1/admin/libraries/\?owner=anna\.kovacs%40example\.org", 200,
                  {"name": email, "repos": owned})
    got = session.invoke("list_user_access", {"email": email})
    value = got.get("ok") or {}
    by_name = {lib["name"]: lib for lib in value.get("libraries", [])}
    check(by_name.get(COMMON, {}).get("strongest") == {"kind": "exactly", "permission": "rw"},
          f"the direct share ({by_name.get(COMMON)})")
    kampany = by_name.get("Kampányok", {})
    check([p["kind"] for p in kampany.get("paths", [])] == ["owned", "viaGroup"] and
          kampany["paths"][1].get("isGroupOwner") is True and kampany.get("strongest") == {"kind": "owner"},
          f"her own library, also shared to her own group ({kampany})")
    check(all(value.get(k) is None for k in ("ownedError", "besharedError", "groupsError", "permissionLookupError"))
          and value.get("groupErrors") == [], "every lookup answered")
    fake.clear_overrides()


def report(session, fake, out, answer_dialog, rows):
    target = os.path.join(out, "permission-report.xlsx")
    if os.path.exists(target):
        os.remove(target)
    sheets = [{"name": "Shares", "headers": ["Library", "Target", "Permission"],
               "rows": [[r["repoName"], r["target"].get("email") or r["target"]["name"], r["permission"]]
                        for r in rows] + [["=1+1", "x", "y"]]},
              {"name": "shares", "headers": [], "rows": [["Created", "now"]]}]
    got = session.invoke("export_share_report", {"path": target, "report": {"sheets": sheets}})
    check((got.get("err") or {}).get("detail") == "path not chosen in a dialog" and not os.path.exists(target),
          f"a path no dialog returned is refused ({got})")
    answer_dialog([target])
    got = session.invoke("plugin:dialog|save", {"options": {"defaultPath": "permission-report.xlsx"}})
    check(got.get("ok") == target, f"the save dialog answered ({got})")
    got = session.invoke("export_share_report", {"path": target, "report": {"sheets": sheets}})
    check(got == {"ok": None}, f"export_share_report -> {got}")
    os.chmod(target, 0o600)
    got = session.invoke("export_share_report", {"path": target, "report": {"sheets": sheets}})
    check(got == {"ok": None} and stat.S_IMODE(os.stat(target).st_mode) == 0o600,
          f"a private report stays private when saved over ({got})")
    check(not [n for n in os.listdir(out) if n.endswith(".partial")], "no temporary file left")
    try:
        with zipfile.ZipFile(target) as z:
            workbook = z.read("xl/workbook.xml").decode()
            strings = z.read("xl/sharedStrings.xml").decode()
        check('name="Shares"' in workbook and 'name="shares (2)"' in workbook, "both sheets, names told apart")
        check("<t>=1+1</t>" in strings and COMMON in strings, "cells are text")
    except (OSError, KeyError, zipfile.BadZipFile) as e:
        check(False, f"the workbook reads back ({e})")
    # A real spreadsheet reader (Debian's openpyxl, scripts/install-deps.sh),
    # which refuses a workbook whose widths or margins are no numbers.
    reader = subprocess.run(["/usr/bin/python3", "-c", (
        "import sys, openpyxl; wb = openpyxl.load_workbook(sys.argv[1]); ws = wb['Shares'];"
        "print(wb.sheetnames, ws['A1'].value, ws['A1'].font.b, ws.cell(ws.max_row, 1).value, "
        "ws.cell(ws.max_row, 1).data_type, ws.page_margins.left, type(ws.column_dimensions['A'].width).__name__)"),
        target], capture_output=True, text=True)
    check(reader.returncode == 0 and reader.stdout.strip() == "['Shares', 'shares (2)'] Library True =1+1 s 0.7 float",
          f"openpyxl reads the workbook ({reader.stdout.strip()}{reader.stderr.strip()[-300:]})")


def flow(page, fake, out, check):
    session = page.s
    connect(session, fake.base_url)
    library_shares(session, fake, out)
    links(session, fake, out)
    value = share_map(session, fake, out)
    user_access(session, fake, out)
    report(session, fake, out, page.answer_dialog, value.get("rows", []))


if __name__ == "__main__":
    sys.exit(run_ui_check("shares", flow))
