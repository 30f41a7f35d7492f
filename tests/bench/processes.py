"""The processes of the program under a benchmark, read from /proc: the
program itself (found by its executable below the WebDriver process) and the
web and network processes WebKit starts below it."""
import os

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
