#!/usr/bin/env python3
"""End to end self-update: a copy of the e2e program, pointed at the fake
update server, finds 1.2.1, downloads it (showing the percentage), reports it
ready, and on "Restart now" installs it over itself and starts again.

Screenshots of every stage go to --out."""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, WebDriverError  # noqa: E402
from checks import check, exit_status, failures  # noqa: E402

START_LINE = "Palvoria Admin v1.2.0 indul"
PERCENT = re.compile(r"Downloading update\u2026 (\d+)%")



def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def wait_until(pred, timeout, step=0.2):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


def start_lines(log_path):
    if not os.path.exists(log_path):
        return 0
    with open(log_path, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if START_LINE in line)


def children(pid):
    out = set()
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                out.update(int(p) for p in f.read().split())
    except OSError:
        pass
    return out


def program_pids(driver_pid, installed):
    """The program processes WebKitWebDriver started (the wrapper execs it)."""
    found = []
    for pid in children(driver_pid):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if exe.removesuffix(" (deleted)") == installed:
            found.append(pid)
    return found


def windows_of(pid, title):
    """The top-level windows titled `title` that process `pid` owns (by _NET_WM_PID)."""
    found = []
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10).stdout
    for line in out.splitlines():
        if f'"{title}"' not in line:
            continue
        wid = line.split()[0]
        prop = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], capture_output=True, text=True, timeout=10).stdout
        if prop.strip().endswith(f"= {pid}"):
            found.append(wid)
    return found


def body_text(session):
    return session.execute("return document.body ? document.body.innerText : '';") or ""


def click_button(session, label):
    return session.execute("""
        const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]);
        if (!b || b.disabled) return false;
        b.click();
        return true;""", label)


def painted_screenshot(session, path):
    """A WebDriver screenshot shows the last painted frame: wait for two frames first."""
    session.execute_async("const done = arguments[arguments.length - 1];"
                          "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    time.sleep(0.3)
    session.screenshot(path)


def run(program, server, out):
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    install_dir, server_dir = os.path.join(work, "install"), os.path.join(work, "server")
    os.makedirs(install_dir)
    os.makedirs(server_dir)

    # The installed program is a copy, so the build's own file is never replaced.
    installed = os.path.join(install_dir, "palvoria-admin-e2e")
    shutil.copyfile(program, installed)
    os.chmod(installed, 0o700)
    original = sha256(installed)
    # The new version: the same program with a trailer, still runnable.
    package = os.path.join(server_dir, "palvoria-admin-1.2.1")
    with open(program, "rb") as src, open(package, "wb") as dst:
        dst.write(src.read())
        dst.write(b"\n# palvoria-admin 1.2.1 test package\n")
    package_sum = sha256(package)

    log_path = os.path.join(out, "program.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    wrapper = os.path.join(work, "start-program.sh")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\nexec "{installed}" "$@" >>"{log_path}" 2>&1\n')
    os.chmod(wrapper, 0o755)

    srv = subprocess.Popen([server, "--dir", server_dir, "--package", package, "--version", "1.2.1"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    driver = session = None
    pids = []
    try:
        ready = json.loads(srv.stdout.readline() or "{}")
        if not check("endpoint" in ready, f"fake update server ready ({ready})"):
            return
        # Only the e2e program reads these; WebKitWebDriver hands its
        # environment on to the program it starts.
        os.environ.update({
            "PALVORIA_E2E_UPDATER_ENDPOINT": ready["endpoint"],
            "PALVORIA_E2E_UPDATER_PUBKEY": ready["pubkey"],
            "PALVORIA_E2E_CA": ready["ca"],
            "NO_COLOR": "1",
        })
        driver = Driver(os.path.join(out, "webdriver.log"))
        session = driver.new_session(wrapper, ["--automation"], timeout=60)
        pids = program_pids(driver.proc.pid, installed)
        check(len(pids) == 1, f"the installed copy runs ({pids})")
        check(start_lines(log_path) == 1, "start line logged once")

        session.wait_for("return document.readyState === 'complete' && !!document.getElementById('root');")
        session.wait_for("return [...document.querySelectorAll('button')]"
                         ".some(b => b.textContent.trim() === 'Update to 1.2.1');", timeout=45)
        check(True, "header shows Update to 1.2.1")
        painted_screenshot(session, os.path.join(out, "1-update-available.png"))

        check(click_button(session, "Update to 1.2.1"), "update button opens the notes")
        session.wait_for("return document.body.innerText.includes(\"What's new in 1.2.1\");")
        check("Safer" in body_text(session), "release notes shown")
        painted_screenshot(session, os.path.join(out, "2-release-notes.png"))
        check(click_button(session, "Download"), "Download clicked")

        seen, shot = [], False
        deadline = time.time() + 60
        while time.time() < deadline:
            text = body_text(session)
            m = PERCENT.search(text)
            if m:
                seen.append(int(m.group(1)))
                if not shot:
                    painted_screenshot(session, os.path.join(out, "3-downloading.png"))
                    shot = True
            if "1.2.1 ready" in text:
                break
            time.sleep(0.1)
        check(len(seen) > 0, f"download percentage shown ({sorted(set(seen))})")
        check(seen == sorted(seen) and all(0 <= p <= 100 for p in seen), "percentages rise within 0..100")
        session.wait_for("return document.body.innerText.includes('1.2.1 ready');", timeout=30)
        check(True, "header shows 1.2.1 ready")
        painted_screenshot(session, os.path.join(out, "4-ready.png"))
        check(sha256(installed) == original, "nothing installed before Restart now")

        check(click_button(session, "Restart now"), "Restart now clicked")
        check(wait_until(lambda: start_lines(log_path) >= 2, 30), f"start line logged a second time ({start_lines(log_path)})")
        check(sha256(installed) == package_sum, "the installed file is the new package")
        check(os.stat(installed).st_mode & 0o7777 == 0o755, f"installed mode 0755 ({oct(os.stat(installed).st_mode)})")
        left = [p for p in os.listdir(install_dir) if p != "palvoria-admin-e2e"]
        check(not left, f"no temporary files beside the program ({left})")

        # The process keeps its id across the restart (and X may hand the new
        # window the old one's id): wait for a viewable window of that process.
        def shown_window():
            for wid in windows_of(pids[0], "Palvoria Admin") if len(pids) == 1 else []:
                info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=10).stdout
                if "IsViewable" in info:
                    return wid
            return None
        shot = os.path.join(out, "5-restarted.png")
        if os.path.exists(shot):
            os.remove(shot)
        shown = False
        for _ in range(3):
            wid = wait_until(shown_window, 30)
            if not wid:
                break
            shown = True
            time.sleep(3)  # let the page paint
            try:
                subprocess.run(["import", "-window", wid, shot], timeout=20, check=False,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                pass
            if os.path.exists(shot) and os.path.getsize(shot) > 0:
                break
        check(shown, "the restarted program shows its window")
        check(os.path.exists(shot) and os.path.getsize(shot) > 0, f"screenshot saved to {shot}")
        for pid in pids:
            try:
                exe = os.readlink(f"/proc/{pid}/exe")
            except OSError as e:
                exe = f"gone ({e})"
            check(exe == installed, f"process {pid} now runs the new file ({exe})")
    finally:
        for pid in pids:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        if session:
            session.delete()
        if driver:
            driver.close()
        if srv.poll() is None:
            srv.stdin.close()
            try:
                srv.wait(10)
            except subprocess.TimeoutExpired:
                srv.kill()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if not os.environ.get("DISPLAY"):
        print("needs a display: run under scripts/test-env.sh", file=sys.stderr)
        return 1
    try:
        run(os.path.abspath(a.program), os.path.abspath(a.server), os.path.abspath(a.out))
    except WebDriverError as e:
        traceback.print_exc()
        failures.append(str(e))
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
