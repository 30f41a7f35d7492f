#!/usr/bin/env python3
"""End-to-end check of the library commands through invoke, against the fake
Seafile server: the real program's HTTPS client and decoders read the fake's
libraries, change them, send one to the trash and back, browse a folder,
download a file to a place chosen in the (answered) native save dialog,
upload a file chosen in the open dialog to the system library, and never
fetch an http:// link. A path no dialog returned is refused."""
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD  # noqa: E402
from ui import connect_through_ui, requests_to, run_ui_check  # noqa: E402

LIBRARIES = "/api/v2.1/admin/libraries/"


def flow(page, fake, out, check):
    s = page.s
    connect_through_ui(page, "E2E server", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)

    def ok(cmd, args=None):
        got = s.invoke(cmd, args or {})
        check("ok" in got, f"{cmd} answers ({str(got)[:300]})")
        return got.get("ok")

    def err(cmd, args):
        got = s.invoke(cmd, args)
        return (got.get("err") or {}).get("code") if isinstance(got.get("err"), dict) else got.get("err")

    by_name = {lib["name"]: rid for rid, lib in fake.libraries.items()}

    # Reading: pages in the server's order, searches.
    fake.taken()
    page1 = ok("list_libraries", {"page": 1, "perPage": 10, "orderBy": "size"}) or {}
    check(len(page1.get("libraries", [])) == 10 and page1.get("hasNextPage") is True,
          "a first page of ten, more to come")
    sizes = [lib["size"] for lib in page1.get("libraries", [])]
    check(sizes == sorted(sizes, reverse=True), "ordered by size on the server")
    check([e["path"] for e in requests_to(fake.taken(), "GET", LIBRARIES)]
          == [LIBRARIES + "?page=1&per_page=10&order_by=size"], "one request with the order")
    mine = ok("search_libraries_by_owner", {"owner": " anna.kovacs@example.org "}) or []
    check("Jelentések" in [lib["name"] for lib in mine], "the owner search finds Anna's library")
    encrypted = ok("search_libraries_by_name", {"query": "Titkos"}) or []
    check(len(encrypted) == 1 and encrypted[0]["encrypted"] is True, "the encrypted library is marked")

    # Changing one library.
    rid = by_name["Jelentések"]
    renamed = ok("rename_library", {"repoId": rid, "newName": "  Jelentések 2024 "}) or {}
    check(renamed.get("name") == "Jelentések 2024" and fake.libraries[rid]["name"] == "Jelentések 2024",
          "renamed on the server")
    status = ok("set_library_status", {"repoId": rid, "status": "read-only"}) or {}
    check(status.get("status") == "read-only", "now read-only")
    check(err("transfer_library", {"repoId": rid, "newOwner": "nobody@example.org", "reshare": False})
          == "transferTargetNotFound", "a transfer to nobody is refused by the server")
    moved = ok("transfer_library", {"repoId": rid, "newOwner": "bob.jones@example.org", "reshare": True}) or {}
    check(moved.get("owner") == "bob.jones@example.org", "transferred to Bob")
    check(err("delete_library", {"repoId": fake.system_repo_id}) == "systemLibraryProtected",
          "the system library cannot be deleted")
    check(err("rename_library", {"repoId": "..", "newName": "x"}) == "invalidUrl", "a dot id is never sent")

    # The trash.
    check(ok("delete_library", {"repoId": rid}) is None, "deleted to the trash")
    trash = ok("list_trash_libraries", {"page": 1, "perPage": 50}) or {}
    check(rid in [t["id"] for t in trash.get("libraries", [])], "it is in the trash")
    check(ok("restore_library", {"repoId": rid}) is None and rid in fake.libraries, "restored")
    check(err("restore_library", {"repoId": rid}) == "libraryNotInTrash", "restoring twice: no longer in the trash")
    gone = next(iter(fake.trash_libraries))
    check(ok("purge_library", {"repoId": gone}) is None and gone not in fake.trash_libraries, "one purged")
    check(ok("empty_library_trash") is None and not fake.trash_libraries, "the trash emptied")

    # Contents and the history limit.
    listing = ok("list_library_contents", {"repoId": rid, "parentDir": "/Dokumentumok"}) or {}
    names = [e["name"] for e in listing.get("entries", [])]
    check(names == ["2024", "Jegyzet.txt", "Összefoglaló.docx"], f"the folder listing ({names})")
    after = ok("delete_dirent", {"repoId": rid, "path": "/Dokumentumok/Jegyzet.txt", "parentDir": "/Dokumentumok"}) or {}
    check([e["name"] for e in after.get("entries", [])] == ["2024", "Összefoglaló.docx"], "the entry is gone")
    check(err("delete_dirent", {"repoId": rid, "path": "//", "parentDir": "/"}) == "invalidRequestData",
          "the root is never deleted")
    check(err("delete_dirent", {"repoId": rid, "path": "/Dokumentumok/Összefoglaló.docx", "parentDir": "/../x"})
          == "invalidRequestData", "a folder to list that climbs is refused")
    kept = ok("list_library_contents", {"repoId": rid, "parentDir": "/Dokumentumok"}) or {}
    check("Összefoglaló.docx" in [e["name"] for e in kept.get("entries", [])], "and nothing was deleted first")
    check(ok("set_library_history_limit", {"repoId": rid, "keepDays": 30}) == 30, "history kept for 30 days")
    check(ok("library_history_limit", {"repoId": rid}) == 30, "and read back")

    # Download to the place the save dialog returned.
    target = os.path.join(page.scratch, "README copy.md")
    refused = err("download_dirent_to", {"repoId": rid, "path": "/README.md", "targetPath": target})
    check(refused == "localFileUnwritable" and not os.path.exists(target), "a path no dialog returned is refused")
    page.answer_dialog([target])
    chosen = ok("plugin:dialog|save", {"options": {"defaultPath": "README.md"}})
    check(chosen == target, "the save dialog returned the target")
    check(ok("download_dirent_to", {"repoId": rid, "path": "/README.md", "targetPath": target}) is None,
          "downloaded")
    with open(target, "rb") as f:
        check(f.read() == b"# Read me\n\nA short file.\n", "the file holds the library's bytes")
    check(sorted(os.listdir(page.scratch)).count("README copy.md") == 1
          and not [n for n in os.listdir(page.scratch) if n.endswith(".partial")], "no temporary file left")
    os.chmod(target, 0o600)
    check(ok("download_dirent_to", {"repoId": rid, "path": "/README.md", "targetPath": target}) is None
          and stat.S_IMODE(os.stat(target).st_mode) == 0o600, "a private file stays private when downloaded over")
    folder = os.path.join(page.scratch, "Mappa")
    os.mkdir(folder)
    page.answer_dialog([folder])
    ok("plugin:dialog|save", {"options": {"defaultPath": "Mappa"}})
    check(err("download_dirent_to", {"repoId": rid, "path": "/README.md", "targetPath": folder})
          == "localFileUnwritable", "a folder at the target is not replaced")
    check(os.listdir(folder) == [] and not [n for n in os.listdir(page.scratch) if n.endswith(".partial")],
          "and no temporary file is left beside it")
    archive = by_name["Archívum"]
    insecure = os.path.join(page.scratch, "insecure.txt")
    page.answer_dialog([insecure])
    ok("plugin:dialog|save", {"options": {"defaultPath": "x"}})
    check(err("download_dirent_to", {"repoId": archive, "path": "/Régi hivatkozás.txt", "targetPath": insecure})
          == "insecureUrl", "an http:// link is refused")
    check(fake.insecure_requests == 0 and not os.path.exists(insecure), "and never fetched")

    # Upload to the system library from a file the open dialog returned.
    local = os.path.join(page.scratch, "Üdvözlet.txt")
    with open(local, "wb") as f:
        f.write(b"Hello from the e2e test\n")
    check(err("upload_to_system_library", {"localPath": local, "parentDir": "/"}) == "localFileUnreadable",
          "a file no dialog returned is refused")
    page.answer_dialog([local])
    ok("plugin:dialog|open", {"options": {"multiple": True}})
    system = ok("system_library") or {}
    check(system.get("id") == fake.system_repo_id, "the system library")
    uploaded = ok("upload_to_system_library", {"localPath": local, "parentDir": "/Templates"}) or {}
    check(uploaded == {"name": "Üdvözlet.txt", "size": 24}, f"uploaded ({uploaded})")
    listing = ok("list_library_contents", {"repoId": fake.system_repo_id, "parentDir": "/Templates"}) or {}
    check("Üdvözlet.txt" in [e["name"] for e in listing.get("entries", [])] and listing.get("isSystemLibrary"),
          "the upload appears in the system library")
    posts = [e for e in fake.requests() if e["method"] == "POST" and "/seafhttp/upload-api/" in e["path"]]
    check(len(posts) == 1 and "Authorization" not in posts[0]["headers"], "the post carried no token header")
    fake.insecure_upload_links = True
    check(err("upload_to_system_library", {"localPath": local, "parentDir": "/"}) == "insecureUrl",
          "an http:// upload link is refused")
    check(fake.insecure_requests == 0, "and nothing is posted to it")


if __name__ == "__main__":
    sys.exit(run_ui_check("libraries", flow))
