#!/usr/bin/env python3
"""End to end: an answer reaches only the page load that made the call. Slow
calls (the fake server holds the user list) are in flight when the page
reloads; the new page's calls get their own answers, and nothing of the
earlier load reaches it, neither answers nor channel messages."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD  # noqa: E402
from fake_bulk import hold, release_all  # noqa: E402
from ui import run_ui_check  # noqa: E402

OLD = list(range(1, 21))    # perPage of the calls in flight at the reload
NEW = list(range(21, 41))   # perPage of the new page's calls

# The earlier page: slow calls, plus a share map build with its progress
# channel, none awaited.
START_OLD = """
const [pages] = arguments;
const ipc = window.__PALVORIA_IPC__;
window.__earlierLoad = true;
for (const perPage of pages) ipc.invoke('list_users', {page: 1, perPage});
ipc.invoke('list_share_map', {onProgress: new ipc.Channel(() => {})});
return true;
"""

# The new page records everything the native side hands it, then makes its
# own slow calls while the earlier ones are still being answered.
RUN_NEW = """
const [pages, settle] = arguments;
const done = arguments[arguments.length - 1];
const ipc = window.__PALVORIA_IPC__;
const seen = [];
const resolve = ipc.resolve, channel = ipc.channel;
ipc.resolve = (key, text) => { seen.push({key}); resolve(key, text); };
ipc.channel = (id, text, load) => { seen.push({channel: id, load}); channel(id, text, load); };
const progress = [];
const calls = pages.map((perPage) => ipc.invoke('list_users', {page: 1, perPage})
  .then((v) => ({asked: perPage, got: v.perPage, users: v.users.length}), (e) => ({asked: perPage, err: e})));
calls.push(ipc.invoke('list_share_map', {onProgress: new ipc.Channel((m) => progress.push(m))})
  .then((v) => ({map: v.rows.length}), (e) => ({err: e})));
Promise.all(calls).then(async (answers) => {
  await new Promise((r) => setTimeout(r, settle));
  const mine = [...new Set(seen.filter((m) => m.key).map((m) => m.key.split(':')[0]))];
  const loads = [...new Set(seen.filter((m) => m.channel !== undefined).map((m) => m.load))];
  done({answers, mine, loads, replies: seen.filter((m) => m.key).length, progress: progress.length});
});
"""


def flow(page, fake, out, check):
    session = page.s
    got = session.invoke("create_profile", {"input": {"name": "E2E server", "baseUrl": fake.base_url,
                                                      "username": ADMIN_EMAIL}})
    pid = (got.get("ok") or {}).get("id")
    got = session.invoke("authenticate", {"profileId": pid, "password": ADMIN_PASSWORD})
    check((got.get("ok") or {}).get("status") == "connected", f"signed in ({got})")

    # Every user list and library list waits a while at the server.
    hold(fake, "GET", r"/api/v2\.1/admin/users/", delay=1.2, closed=False)
    hold(fake, "GET", r"/api/v2\.1/admin/libraries/", delay=0.6, closed=False)
    fake.taken()
    session.execute(START_OLD, OLD)
    time.sleep(0.4)
    # A held request is logged once it is answered: none of them is yet.
    answered_before = len([e for e in fake.requests() if e["path"].startswith("/api/v2.1/admin/users/")])
    session.execute("setTimeout(() => location.reload(), 0); return true;")
    session.wait_for("return window.__earlierLoad === undefined && document.readyState === 'complete'"
                     " && !!window.__PALVORIA_IPC__;")
    result = session.execute_async(RUN_NEW, NEW, 2500, timeout=120)
    answers = result.get("answers") or []
    users = [a for a in answers if "asked" in a]
    wrong = [a for a in users if a.get("got") != a["asked"]]
    check(len(users) == len(NEW) and not wrong,
          f"each new call got its own answer ({len(users)} answers, wrong: {wrong[:3]})")
    # The page's own start-up calls may answer here too; all of one load.
    check(len(result.get("mine") or []) == 1 and result.get("replies", 0) >= len(NEW) + 1,
          f"every reply handed to the new page named the new load ({result.get('mine')}, "
          f"{result.get('replies')} replies)")
    check(result.get("loads") in ([], result.get("mine")),
          f"every channel message named the new load ({result.get('loads')} vs {result.get('mine')})")
    check("map" in answers[-1] and result.get("progress", 0) > 0,
          f"the new share map build answered with its own progress ({answers[-1]}, {result.get('progress')} messages)")
    # The earlier calls really were in flight: their requests reached the server.
    asked = [e for e in fake.requests() if e["path"].startswith("/api/v2.1/admin/users/")]
    old_pages = {f"per_page={n}" for n in OLD}
    reached = [e for e in asked if any(e["path"].endswith(p) or p + "&" in e["path"] for p in old_pages)]
    check(answered_before < len(OLD) and len(reached) == len(OLD),
          f"calls of the earlier load were in flight at the reload ({answered_before} answered before it, "
          f"{len(reached)} of {len(OLD)} reached the server)")
    release_all(fake)


if __name__ == "__main__":
    sys.exit(run_ui_check("bridge-reload", flow))
