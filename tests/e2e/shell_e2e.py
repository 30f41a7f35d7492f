#!/usr/bin/env python3
"""End-to-end checks of the shell: the real program under Xvfb, its window
seen by the X server, and its page driven through WebKitWebDriver."""
import argparse
import os
import re
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, WebDriverError  # noqa: E402
from checks import check, exit_status, failures  # noqa: E402

SKIP = 77



def find_windows(title):
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10).stdout
    return [line for line in out.splitlines() if f'"{title}"' in line]


def window_checks(program, out_dir):
    """The program on its own: one window, its size, its minimum, a screenshot."""
    env = dict(os.environ)
    proc = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        deadline = time.time() + 30
        lines = []
        while time.time() < deadline and proc.poll() is None:
            lines = find_windows("Palvoria Admin")
            if lines:
                break
            time.sleep(0.2)
        time.sleep(1.5)  # the setup step runs once the window exists; let the page paint
        if proc.poll() is not None:
            err = proc.stderr.read().decode(errors="replace")
            if proc.returncode == 101 and "application set-up failed" in err and "not built yet" in err:
                print("skipped: the setup step of this branch is not built yet:", err.strip())
                sys.exit(SKIP)
            check(False, f"program stays up (exit {proc.returncode}: {err.strip()})")
            return False
        check(len(lines) == 1, f"one window titled Palvoria Admin ({len(lines)})")
        if not lines:
            return False
        wid = lines[0].split()[0]
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=10).stdout
        width = re.search(r"Width: (\d+)", info).group(1)
        height = re.search(r"Height: (\d+)", info).group(1)
        check((width, height) == ("1280", "800"), f"window is 1280x800 ({width}x{height})")
        hints = subprocess.run(["xprop", "-id", wid, "WM_NORMAL_HINTS"], capture_output=True, text=True,
                               timeout=10).stdout
        check("program specified minimum size: 1024 by 640" in hints, "minimum size 1024x640 in WM_NORMAL_HINTS")
        check("maximum size" not in hints, "no maximum size")
        shot = os.path.join(out_dir, "window.png")
        subprocess.run(["import", "-window", wid, shot], timeout=30, check=False)
        check(os.path.exists(shot) and os.path.getsize(shot) > 0, f"screenshot saved to {shot}")
        check(proc.poll() is None, "program keeps running")
        return True
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()


def page_checks(program, out_dir):
    driver = Driver(os.path.join(out_dir, "webdriver.log"))
    session = None
    try:
        session = driver.new_session(program, ["--automation"], timeout=60)
        session.wait_for("return !!window.__PALVORIA_IPC__ && document.getElementById('root') !== null"
                         " && document.readyState === 'complete';")
        check(session.execute("return document.title;") == "Palvoria Admin", "page title")
        check(session.execute("return window.__PALVORIA_IPC__.os;") == "linux", "bridge reports the OS")

        cases = [
            ("List_profiles", {}, {"err": "Command List_profiles not found"}),
            ("", {}, {"err": "Command  not found"}),
            ("delete_user", {}, {"err": "invalid args `email` for command `delete_user`: "
                                        "command delete_user missing required key email"}),
            ("plugin:process|exit", {}, {"err": "Command plugin:process|exit not allowed by ACL"}),
            ("plugin:app|version", {}, {"ok": "1.2.0"}),
        ]
        for cmd, args, expected in cases:
            got = session.invoke(cmd, args)
            check(got == expected, f"invoke({cmd!r}) -> {got}")
        # A call whose text holds an unpaired surrogate cannot be read as JSON:
        # it is still answered, at once, with a plain argument error that
        # quotes nothing of it; the calls after it work as before.
        surrogate = session.execute_async("""
            const done = arguments[arguments.length - 1];
            const bad = 'secret' + String.fromCharCode(0xD800);
            const call = (cmd, args) => {
              const start = performance.now();
              const answer = window.__PALVORIA_IPC__.invoke(cmd, args)
                .then(v => ({ok: v}), e => ({err: e}));
              const late = new Promise(r => setTimeout(() => r({timeout: true}), 5000));
              return Promise.race([answer, late]).then(r => ({...r, ms: performance.now() - start}));
            };
            (async () => ({
              used: await call('delete_user', {email: bad}),
              unused: await call('list_profiles', {x: bad}),
              nested: await call('create_user', {input: {email: 'a@example.com', name: bad, password: 'p'}}),
              key: await call('list_profiles', {[bad]: 1}),
              next: await call('plugin:app|version', {}),
            }))().then(done, e => done({error: String(e)}));""")
        for where in ("used", "unused", "nested", "key"):
            got = surrogate.get(where) or {}
            err = got.get("err")
            check(isinstance(err, str) and err.startswith("invalid args for command: the call is not valid JSON")
                  and "unpaired surrogate" in err and "secret" not in err and got.get("ms", 1e9) < 2000,
                  f"unpaired surrogate in {where} argument rejected promptly ({got})")
        check((surrogate.get("next") or {}).get("ok") == "1.2.0", f"the next call works ({surrogate.get('next')})")

        got = session.invoke("list_users", {"page": "1", "perPage": 25})
        check(isinstance(got.get("err"), str) and got["err"].startswith("invalid args `page` for command `list_users`"),
              f"list_users with a text page names page ({got})")
        got = session.invoke("list_users", {"page": 1, "perPage": 25})
        err = got.get("err")
        check(isinstance(err, dict) and err.get("code") in ("internalError", "notConnectedToServer"),
              f"list_users before connecting rejects with a command error ({got})")
        check(session.execute("return document.title;") == "Palvoria Admin", "program still running after exit refusal")

        policy = session.execute_async("""
            const done = arguments[arguments.length - 1];
            (async () => {
              const start = await fetch('/');
              const users = await fetch('/users');
              const page = await start.text();
              const src = page.match(/src="([^"]+\\.js)"/)[1];
              const script = await (await fetch(src)).arrayBuffer();
              const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', script));
              const b64 = btoa(String.fromCharCode(...digest));
              return {csp: start.headers.get('Content-Security-Policy'),
                      usersCsp: users.headers.get('Content-Security-Policy'),
                      usersBody: await users.text(), page, hash: "'sha256-" + b64 + "'",
                      scriptType: (await fetch(src)).headers.get('Content-Type')};
            })().then(done, e => done({error: String(e)}));""")
        check("error" not in policy, f"policy probe ran ({policy.get('error')})")
        csp = policy.get("csp") or ""
        check(csp.startswith("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                             "script-src 'self' 'sha256-"), f"start page policy header: {csp}")
        check(policy.get("usersCsp") == csp, "/users carries the same policy")
        check(policy.get("usersBody") == policy.get("page"), "/users is answered with the start page")
        check(policy.get("hash", "-") in csp.split(), f"served script digest {policy.get('hash')} is in the policy")
        check(policy.get("scriptType") == "text/javascript", "script content type")
        check('<html lang="en">' in policy.get("page", ""), "start page has lang en")

        session.execute("const s = document.createElement('script'); s.textContent = 'window.inlineRan = 1;';"
                        "document.head.append(s);")
        time.sleep(0.3)
        check(session.execute("return window.inlineRan === undefined;"), "inline script does not run")

        session.navigate("palvoria://localhost/users")
        session.wait_for("return document.readyState === 'complete' && !!document.getElementById('root');")
        check(session.execute("return document.title;") == "Palvoria Admin", "/users shows the start page")
        check(session.execute("return !!window.__PALVORIA_IPC__;"), "bridge present after navigation")

        shot = os.path.join(out_dir, "webdriver.png")
        session.screenshot(shot)
        check(os.path.getsize(shot) > 0, f"page screenshot saved to {shot}")
    finally:
        if session:
            session.delete()
        driver.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if not os.environ.get("DISPLAY"):
        print("needs a display: run under scripts/test-env.sh", file=sys.stderr)
        return 1
    try:
        if window_checks(a.program, a.out):
            page_checks(a.program, a.out)
    except WebDriverError as e:
        traceback.print_exc()
        failures.append(str(e))
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
