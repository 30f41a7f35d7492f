"""What the benchmarks in the real program share: the end-to-end fake server
seeded with users and a share map, the program started against it under
WebKitWebDriver, and the program's processes read from
/proc (the program itself, found by its executable below the WebDriver
process, and the web and network processes WebKit starts below it)."""
import contextlib
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from fake_seafile import FakeSeafile  # noqa: E402
from ui import Page  # noqa: E402
from webdriver import Driver  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append(int(entry))
        except OSError:
            pass
    return out


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children(p):
            found.append(c)
            todo.append(c)
    return found


def name_of(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_seconds(pid):
    """User and system time of the process, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def program_processes(driver_pid, program):
    """{"UI": pid, "web": pid, "network": pid} of the program started by the
    WebDriver process `driver_pid` (those WebKit has started so far)."""
    ui = next(p for p in descendants(driver_pid) if os.path.realpath(f"/proc/{p}/exe") == os.path.realpath(program))
    named = {"UI": ui}
    for p in descendants(ui):
        name = name_of(p)
        if name.startswith("WebKitWebProces"):
            named["web"] = p
        elif name.startswith("WebKitNetworkPr"):
            named["network"] = p
    return named


def seeded_fake(scratch, libraries, shares):
    """A fake Seafile server with 1,000 users and `libraries` libraries of
    `shares` user shares each, the program's CA and data directory set in the
    environment the program will inherit."""
    fake = FakeSeafile(scratch, seed=False)
    for i in range(999):
        fake.add_user(f"user{i:04}@example.org", f"Felhasználó {i:04}", last_login="2024-05-06T07:08:09+00:00")
    for i in range(libraries):
        rid = fake.add_library(f"Könyvtár {i:05}", f"user{i % 999:04}@example.org")
        for j in range(shares):
            fake.share_to_user(rid, f"user{(i + j + 1) % 999:04}@example.org", "rw" if j % 2 else "r")
    os.environ["PALVORIA_E2E_CA"] = fake.ca
    os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
    return fake


@contextlib.contextmanager
def bench_program(program, libraries, shares):
    """The program under WebKitWebDriver against seeded_fake, its page loaded:
    (fake, session, page, program_processes), all ended on leaving."""
    program = os.path.abspath(program)
    with tempfile.TemporaryDirectory(prefix="palvoria-bench-") as scratch:
        fake = seeded_fake(scratch, libraries, shares)
        driver = Driver(os.path.join(scratch, "webdriver.log"))
        session = None
        try:
            session = driver.new_session(program, ["--automation"], timeout=60)
            session.wait_for("return !!window.__PALVORIA_IPC__ && document.readyState === 'complete';")
            yield fake, session, Page(session, timeout=600), program_processes(driver.proc.pid, program)
        finally:
            if session:
                session.delete()
            driver.close()
            fake.shutdown()
