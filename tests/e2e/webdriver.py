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


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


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

    # ---- elements (W3C element commands, what a user's clicks and keys do)

    def find_all(self, xpath):
        """Element references of every match of `xpath` (possibly none)."""
        found = self._call("POST", "/elements", {"using": "xpath", "value": xpath})
        return [e[ELEMENT_KEY] for e in found]

    def wait_element(self, xpath, timeout=30, displayed=True):
        """The first element matching `xpath` (and shown, unless displayed=False)."""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                for el in self.find_all(xpath):
                    if not displayed or self.displayed(el):
                        return el
            except WebDriverError as e:
                last = e
            time.sleep(0.2)
        raise WebDriverError(f"timed out waiting for element {xpath!r}: {last}")

    def wait_gone(self, xpath, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if not [el for el in self.find_all(xpath) if self.displayed(el)]:
                    return True
            except WebDriverError:
                pass
            time.sleep(0.2)
        raise WebDriverError(f"timed out waiting for {xpath!r} to go away")

    def click(self, el):
        self._call("POST", f"/element/{el}/click", {})

    def type(self, el, text):
        self._call("POST", f"/element/{el}/value", {"text": text})

    def text(self, el):
        """The element's rendered text (innerText, whole even where CSS cuts it
        short with an ellipsis)."""
        return self.execute("return arguments[0].innerText;", {ELEMENT_KEY: el})

    def attribute(self, el, name):
        return self._call("GET", f"/element/{el}/attribute/{name}")

    def property(self, el, name):
        return self._call("GET", f"/element/{el}/property/{name}")

    def displayed(self, el):
        """Laid out with a size, not hidden by style, and at least partly in the
        viewport. WebKitWebDriver's own /displayed answers false for text cut
        short with `text-overflow: ellipsis`, which a user does see."""
        return bool(self.execute("""
            const e = arguments[0], r = e.getBoundingClientRect(), st = getComputedStyle(e);
            return r.width > 0 && r.height > 0 && st.visibility !== 'hidden' && st.display !== 'none'
                && Number(st.opacity) > 0 && r.bottom > 0 && r.right > 0
                && r.top < window.innerHeight && r.left < window.innerWidth;""", {ELEMENT_KEY: el}))

    def enabled(self, el):
        return bool(self._call("GET", f"/element/{el}/enabled"))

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
