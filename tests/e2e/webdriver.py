"""A small WebDriver client (standard library only) for WebKitWebDriver.

Every request has a timeout: a session request to a program that does not
allow automation would otherwise hang for ever.
"""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    def __init__(self, log_path):
        self.port = free_port()
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                self.request("GET", "/status", timeout=2)
                return
            except Exception:
                time.sleep(0.2)
        raise WebDriverError("WebKitWebDriver did not start")

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"null")
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None

    def new_session(self, program, args, timeout=60):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": args}}}}
        return Session(self, self.request("POST", "/session", caps, timeout=timeout)["value"]["sessionId"])

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()


class Session:
    def __init__(self, driver, sid):
        self.driver, self.sid = driver, sid

    def _call(self, method, path, body=None, timeout=30):
        return self.driver.request(method, f"/session/{self.sid}{path}", body, timeout)["value"]

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def invoke(self, cmd, args=None):
        """{'ok': value} or {'err': rejection} of __PALVORIA_IPC__.invoke."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__PALVORIA_IPC__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: v}), e => done({err: e}));",
            cmd, {} if args is None else args)

    def navigate(self, url):
        return self._call("POST", "/url", {"url": url})

    def url(self):
        return self._call("GET", "/url")

    def screenshot(self, path):
        import base64
        png = base64.b64decode(self._call("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)

    def wait_for(self, script, timeout=30):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = self.execute(script)
                if last:
                    return last
            except WebDriverError as e:
                last = e
            time.sleep(0.2)
        raise WebDriverError(f"timed out waiting for {script!r}: {last}")

    def delete(self):
        try:
            self.driver.request("DELETE", f"/session/{self.sid}", timeout=20)
        except Exception:
            pass
