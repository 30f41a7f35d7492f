"""Smoke test of the end-to-end fake NAS (tests/e2e/fake_nas.py): login with
and without a one-time code, listing, a folder, a move, an upload and a
download over HTTPS, an expired session, and the self-signed mode's pin."""
import json
import os
import ssl
import sys
import tempfile
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_nas import NAS_ACCOUNT, NAS_PASSWORD, FakeNas  # noqa: E402


def check(condition, what):
    if not condition:
        print("FAIL:", what)
        sys.exit(1)


def client(nas):
    context = ssl.create_default_context(cafile=nas.ca)
    base = f"https://127.0.0.1:{nas.port}/webapi/"

    def call(path, query=None, form=None, body=None, headers=None):
        url = base + path + ("?" + query if query else "")
        data = urllib.parse.urlencode(form).encode() if form is not None else body
        req = urllib.request.Request(url, data=data, headers=headers or {})
        with urllib.request.urlopen(req, context=context, timeout=10) as reply:
            raw = reply.read()
            return json.loads(raw) if reply.headers.get("Content-Type") == "application/json" else raw
    return call


def q(method, api, version, sid, **params):
    parts = [f"api={api}", f"version={version}", f"method={method}"]
    parts += [f"{k}={urllib.parse.quote(json.dumps(v) if not isinstance(v, str) else v, safe='')}"
              for k, v in params.items()]
    return "&".join(parts + [f"_sid={sid}"])


def main():
    with tempfile.TemporaryDirectory() as d:
        with FakeNas(d) as nas:
            call = client(nas)
            login = {"api": "SYNO.API.Auth", "version": "3", "method": "login", "account": NAS_ACCOUNT,
                     "passwd": NAS_PASSWORD, "session": "FileStation", "format": "sid"}
            check(call("auth.cgi", form={**login, "passwd": "x"})["error"]["code"] == 400, "wrong password")
            sid = call("auth.cgi", form=login)["data"]["sid"]
            info = call("query.cgi", "api=SYNO.API.Info&version=1&method=query&query=SYNO.FileStation.List")
            check(info["data"]["SYNO.FileStation.List"]["path"] == "entry.cgi", "discovery")
            shares = call("entry.cgi", q("list_share", "SYNO.FileStation.List", 2, sid, offset="0", limit="10",
                                         sort_by='"name"', sort_direction='"asc"', additional=["time"]))
            check([s["name"] for s in shares["data"]["shares"]] == ["backup", "photo"], "shares")
            made = call("entry.cgi", q("create", "SYNO.FileStation.CreateFolder", 2, sid,
                                       folder_path=["/photo"], name=["new"]))
            check(made["success"], "create folder")
            nas.move_polls = 1
            task = call("entry.cgi", q("start", "SYNO.FileStation.CopyMove", 3, sid, path=["/photo/welcome.txt"],
                                       dest_folder_path='"/photo/new"', remove_src="true"))["data"]["taskid"]
            polls = [call("entry.cgi", q("status", "SYNO.FileStation.CopyMove", 3, sid, taskid=json.dumps(task)))["data"]
                     for _ in range(2)]
            check([(p["finished"], p["progress"]) for p in polls] == [(False, 0.5), (True, 1.0)]
                  and "/photo/new/welcome.txt" in nas.tree, "move, its progress a fraction")
            boundary = "XyZ"
            form = b"".join(f'--{boundary}\r\nContent-Disposition: form-data; name="{n}"\r\n\r\n{v}\r\n'.encode()
                            for n, v in [("api", "SYNO.FileStation.Upload"), ("version", "2"), ("method", "upload"),
                                         ("path", "/photo"), ("create_parents", "false")])
            form += (f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="up.bin"\r\n'
                     f'Content-Type: application/octet-stream\r\n\r\n').encode() + b"\x00\x01data\r\n"
            form += f"--{boundary}--\r\n".encode()
            up = call("entry.cgi", f"_sid={sid}", body=form,
                      headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
            check(up["success"] and nas.tree["/photo/up.bin"]["content"] == b"\x00\x01data", "upload")
            got = call("entry.cgi", q("download", "SYNO.FileStation.Download", 2, sid, path=["/photo/up.bin"],
                                      mode='"download"'))
            check(got == b"\x00\x01data", "download")
            nas.expire_sessions()
            expired = call("entry.cgi", q("list", "SYNO.FileStation.List", 2, sid, folder_path='"/photo"',
                                          offset="0", limit="1", sort_by='"name"', sort_direction='"asc"',
                                          additional=["size"]))
            check(expired["error"]["code"] == 119, "expiry")
        with FakeNas(d, otp="123456") as nas:
            call = client(nas)
            check(call("auth.cgi", form={**login})["error"]["code"] == 403, "code needed")
            check(call("auth.cgi", form={**login, "otp_code": "1"})["error"]["code"] == 404, "wrong code")
            check(call("auth.cgi", form={**login, "otp_code": "123456"})["success"], "code accepted")
        with FakeNas(d, self_signed=True) as nas:
            check(nas.public_key_pin.startswith("sha256//") and len(nas.public_key_pin) == 52, "pin form")
            try:
                urllib.request.urlopen(f"https://127.0.0.1:{nas.port}/webapi/query.cgi",
                                       context=ssl.create_default_context(), timeout=10)
                check(False, "a self-signed certificate is not trusted by default")
            except urllib.error.URLError:
                pass
            check(client(nas)("auth.cgi", form=login)["success"], "self-signed login with its own certificate")
    print("fake NAS smoke test passed")


if __name__ == "__main__":
    main()
