"""Pacing of the end-to-end fake Seafile server for the bulk runs.

A bulk run sends its steps one after another, and against a server on the
same machine it ends before a person (or a screenshot) sees its progress. A
test can slow chosen requests down and hold one until it lets it go, so the
progress of a run can be looked at while the run waits on the server:

    gate = hold(fake, "PUT", r"/api/v2\\.1/admin/users/[^/]+/", delay=0.15)
    ... the run waits in that request; the page shows its progress ...
    gate.set()

The requests the bulk planner and executor make (a user's groups and shares,
the owner's libraries, the link lists, member removals and additions, share
and link revocations, library transfers and the deactivation) are all
answered by the fake's own areas; nothing here answers a request itself.
"""
import re
import threading
import time
import urllib.parse

# How long a held request waits at most for its release; the program's own
# request time limit is longer.
HOLD_LIMIT = 60.0


def _install(fake):
    """Wraps the fake's request handling once with the pacing below. The wait
    happens before the request is logged and handled, outside the fake's lock,
    so the test can read the fake's state while a request is held."""
    if getattr(fake, "_bulk_paced", False):
        return
    fake._bulk_paced = True
    fake.bulk_holds = []  # (method, path regex, delay in seconds, release event)
    fake.bulk_held = threading.Event()  # set once a request waits at a closed gate
    handle = fake.handle

    def paced(method, raw_path, headers, body):
        path = urllib.parse.urlsplit(raw_path).path
        with fake.lock:
            holds = [h for h in fake.bulk_holds if h[0] == method and h[1].fullmatch(path)]
        for _, _, delay, release in holds:
            if delay:
                time.sleep(delay)
            if not release.is_set():
                fake.bulk_held.set()
                release.wait(HOLD_LIMIT)
        return handle(method, raw_path, headers, body)

    fake.handle = paced


def hold(fake, method, path_pattern, *, delay=0.0, closed=True):
    """Requests with this method whose path (without the query) matches the
    regex wait `delay` seconds and then, while the returned event is not set,
    until it is. `closed=False` gives an open gate: only the delay applies."""
    _install(fake)
    release = threading.Event()
    if not closed:
        release.set()
    with fake.lock:
        fake.bulk_holds.append((method, re.compile(path_pattern), delay, release))
    return release


def release_all(fake):
    """Opens every gate and drops the pacing."""
    if not getattr(fake, "_bulk_paced", False):
        return
    with fake.lock:
        holds, fake.bulk_holds = fake.bulk_holds, []
    for _, _, _, release in holds:
        release.set()
