#!/usr/bin/env python3
"""End-to-end check of the NAS file commands' refusals through invoke in the
real program, against the fake FileStation server: every way of naming the
configured root itself (and paths leaving it) is refused with nasInvalidPath
or nasPathOutsideRoot, and nothing of it reaches the NAS; an ordinary delete
still goes through."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_nas import NAS_ACCOUNT, NAS_PASSWORD, FakeNas  # noqa: E402
from ui import run_ui_check  # noqa: E402

QUERY = {"path": "", "offset": 0, "limit": 100, "sortBy": "name", "sortDirection": "asc"}


def flow(page, fake, out, check):
    s = page.s

    def ok(cmd, args=None):
        got = s.invoke(cmd, args or {})
        check("ok" in got, f"{cmd} answers: {got}")
        return got.get("ok")

    def refused(cmd, args, code):
        got = s.invoke(cmd, args)
        err = got.get("err")
        check(isinstance(err, dict) and err.get("code") == code, f"{cmd} {args} is refused with {code}: {got}")

    with FakeNas(page.scratch, self_signed=True) as nas:
        ok("save_nas_connection", {"input": {"tailscaleHost": nas.host, "port": nas.port, "username": NAS_ACCOUNT,
                                             "remotePath": "/photo", "certificatePin": nas.public_key_pin},
                                   "password": NAS_PASSWORD})
        ok("set_nas_enabled", {"enabled": True})
        check(ok("nas_connect", {"password": None, "otp": None}) == {"status": "connected"}, "connected")
        listing = ok("list_nas_dir", {"query": QUERY})
        check(sorted(e["name"] for e in listing["entries"]) == ["2024", "welcome.txt"], f"listing: {listing}")

        before = len(nas.log)
        for root in ["", "/", "//", ".", "./", "/./"]:
            refused("delete_nas_entries", {"query": QUERY, "paths": [root]}, "nasInvalidPath")
            refused("rename_nas_entry", {"query": QUERY, "path": root, "newName": "gone"}, "nasInvalidPath")
            refused("move_nas_entries", {"query": QUERY, "paths": [root], "destination": "2024"}, "nasInvalidPath")
        refused("delete_nas_entries", {"query": {**QUERY, "path": ".."}, "paths": ["welcome.txt"]},
                "nasPathOutsideRoot")
        refused("delete_nas_entries", {"query": QUERY, "paths": ["welcome.txt\r\n"]}, "nasInvalidPath")
        check(len(nas.log) == before, f"nothing reached the NAS: {nas.log[before:]}")
        check(not nas.calls("delete") and not nas.calls("rename") and not nas.calls("start"),
              "no delete, rename or move was sent")
        check("/photo" in nas.tree and "/photo/welcome.txt" in nas.tree, "the root folder and its files remain")

        after = ok("delete_nas_entries", {"query": QUERY, "paths": ["welcome.txt"]})
        check([e["name"] for e in after["entries"]] == ["2024"], f"an ordinary delete goes through: {after}")
        check("/photo/welcome.txt" not in nas.tree and "/photo" in nas.tree, "only the file was deleted")


if __name__ == "__main__":
    sys.exit(run_ui_check("nas-commands", flow))
