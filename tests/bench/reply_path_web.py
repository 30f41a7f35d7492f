#!/usr/bin/env python3
"""Reply path figures in the real program, run by hand (never by ctest):

    ./scripts/test-env.sh python3 tests/bench/reply_path_web.py \
        --program build/palvoria-admin-e2e [--blocks 7] [--libraries 1000] [--shares 20] [--loads 5]

Against the end-to-end fake Seafile server (tests/e2e/fake_seafile.py):
  1. list_users of 1,000 users through the program (timed in the page,
     invoke to answer) vs the same HTTPS request made directly with
     keep-alive, from this script and by the curl tool; medians over blocks
     of five calls, the kinds of block taking turns.
  2. a share map of libraries × shares rows, loaded through the shares tab:
     from the last animation frame before the reply to the frame the table
     is painted in, vs a bare JSON.parse of the same reply text.
  3. the resident memory of the web process and of the program (the UI
     process) after that many loads of the map vs before the first.
Table renders per scroll frame are counted by the share map view's unit
test (web/src/shares/ShareMapView.test.tsx), which can see React's renders.
"""
import argparse
import http.client
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD, ADMIN_TOKEN  # noqa: E402
from ui import connect_through_ui  # noqa: E402

from bench_common import bench_program, rss_mb  # noqa: E402

TIME_USERS = """
const [blocks] = arguments;
const done = arguments[arguments.length - 1];
(async () => {
  const ipc = window.__PALVORIA_IPC__;
  const medians = [];
  for (let b = 0; b < blocks; b += 1) {
    const times = [];
    for (let i = 0; i < 5; i += 1) {
      const start = performance.now();
      const page = await ipc.invoke('list_users', {page: 1, perPage: 1000});
      times.push(performance.now() - start);
      if (page.users.length !== 1000) throw new Error('short page ' + page.users.length);
    }
    times.sort((a, b) => a - b);
    medians.push(times[2]);
  }
  return medians;
})().then(done, (e) => done({error: String(e)}));
"""

# Watches the next big reply: the last frame before it, the frame the table
# shows the new map in, and a bare JSON.parse of the same text afterwards.
WATCH_MAP = """
const ipc = window.__PALVORIA_IPC__;
const table = () => document.querySelector('[data-testid=share-map-table]');
// The table notes each new map's paint time: cleared here, so that the next
// note shows, whatever its value.
if (table()) table().removeAttribute('data-paint-ms');
const w = {lastFrame: null, before: null, arrived: null, painted: null, noted: null, parseMs: null, size: 0};
window.__mapWatch = w;
let text = null;
const resolve = ipc.resolve;
if (!ipc.__watched) {
  ipc.__watched = true;
  ipc.resolve = (key, t) => {
    const ww = window.__mapWatch;
    if (ww && ww.arrived === null && t.length > 1000000) {
      ww.arrived = performance.now();
      ww.before = ww.lastFrame;
      ww.size = t.length;
      text = t;
    }
    return resolve(key, t);
  };
  window.__takeText = () => { const t = text; text = null; return t; };
}
// The new map is in the document once the load's progress card is gone and
// the table has rows (one commit changes both): the frame that finds it so
// paints it, and a task posted from that frame's callback runs once the
// frame's rendering is done. The page's own note would be seen a frame
// later: its frame callback comes after this one.
const shown = () => table() && document.querySelector('[data-map-row]') && !document.querySelector('[role=progressbar]');
const afterFrame = new MessageChannel();
afterFrame.port1.onmessage = () => { window.__mapWatch.painted = performance.now(); };
const tick = (now) => {
  const ww = window.__mapWatch;
  if (ww.arrived === null) ww.lastFrame = now;
  else if (ww.painting === undefined && shown()) {
    ww.painting = now;
    afterFrame.port2.postMessage(0);
  }
  if (ww.painted !== null && table().getAttribute('data-paint-ms') !== null) {
    ww.noted = now;
    ww.paintMs = Number(table().getAttribute('data-paint-ms'));
    const t = window.__takeText();
    const start = performance.now();
    JSON.parse(t);
    ww.parseMs = performance.now() - start;
    return;
  }
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
return true;
"""


def direct_users(fake, blocks):
    context = ssl.create_default_context(cafile=fake.ca)
    conn = http.client.HTTPSConnection("127.0.0.1", fake.port, context=context)
    headers = {"Authorization": f"Token {ADMIN_TOKEN}", "Accept": "application/json"}
    medians = []
    for _ in range(blocks):
        times = []
        for _ in range(5):
            start = time.perf_counter()
            conn.request("GET", "/api/v2.1/admin/users/?page=1&per_page=1000", headers=headers)
            body = conn.getresponse().read()
            times.append((time.perf_counter() - start) * 1000)
            assert len(body) > 100000
        medians.append(sorted(times)[2])
    conn.close()
    return medians


def curl_users(fake, blocks):
    """The same, made by the curl tool (libcurl, as the program uses) on one
    kept-alive connection: a client that does not share this process, and
    so the server's interpreter, with the fake server. The first request
    opens the connection and is not counted."""
    url = f"https://127.0.0.1:{fake.port}/api/v2.1/admin/users/?page=1&per_page=1000"
    args = ["curl", "-sS", "--cacert", fake.ca, "-H", f"Authorization: Token {ADMIN_TOKEN}",
            "-H", "Accept: application/json"]
    for _ in range(5 * blocks + 1):
        args += ["-o", "/dev/null", "-w", "%{http_code} %{size_download} %{time_total}\\n", url]
    lines = subprocess.run(args, capture_output=True, text=True, check=True).stdout.split("\n")
    times = []
    for line in lines[1:]:
        if not line:
            continue
        code, size, total = line.split()
        assert code == "200" and int(size) > 100000, line
        times.append(float(total) * 1000)
    return [sorted(times[i:i + 5])[2] for i in range(0, len(times), 5)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--blocks", type=int, default=7)
    ap.add_argument("--libraries", type=int, default=1000)
    ap.add_argument("--shares", type=int, default=20)
    ap.add_argument("--loads", type=int, default=5)
    a = ap.parse_args()
    with bench_program(a.program, a.libraries, a.shares) as (fake, session, page, procs):
        connect_through_ui(page, "Bench", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)

        ui, web = procs["UI"], procs["web"]

        # Blocks through the program and direct ones take turns, so that
        # both see the same machine.
        have_curl = shutil.which("curl") is not None
        through, direct, by_curl = [], [], []
        for _ in range(a.blocks):
            through += session.execute_async(TIME_USERS, 1, timeout=600)
            direct += direct_users(fake, 1)
            if have_curl:
                by_curl += curl_users(fake, 1)
        t, d = statistics.median(through), statistics.median(direct)
        print(f"list_users 1000: through the program {t:.1f} ms, direct {d:.1f} ms, ratio {t / d:.2f}")
        if have_curl:
            c = statistics.median(by_curl)
            print(f"list_users 1000: direct by curl {c:.1f} ms, ratio {t / c:.2f}")

        page.press("Shares")
        page.button("Load the map")
        time.sleep(2)
        rss_before = (rss_mb(web), rss_mb(ui))
        paints, parses = [], []
        for n in range(a.loads):
            session.execute(WATCH_MAP)
            page.press("Load the map")
            session.wait_for("return !!(window.__mapWatch && window.__mapWatch.parseMs !== null);", timeout=900)
            w = session.execute("return window.__mapWatch;")
            paints.append(w["painted"] - w["before"])
            parses.append(w["parseMs"])
            print(f"  load {n + 1}: reply {w['size'] / 1e6:.1f} MB, last frame -> painted "
                  f"{paints[-1]:.0f} ms (-> in the page {w['arrived'] - w['before']:.0f} ms, "
                  f"-> the page's note {w['noted'] - w['before']:.0f} ms), "
                  f"(parsed -> painted {w['paintMs']:.0f} ms), JSON.parse {parses[-1]:.0f} ms; "
                  f"RSS web {rss_mb(web):.0f} MB, UI {rss_mb(ui):.0f} MB", flush=True)
        time.sleep(3)
        rss_after = (rss_mb(web), rss_mb(ui))
        p, q = statistics.median(paints), statistics.median(parses)
        rows = a.libraries * a.shares
        print(f"share map {rows} rows: last frame -> painted {p:.0f} ms, bare JSON.parse {q:.0f} ms, "
              f"ratio {p / q:.2f}")
        print(f"RSS after {a.loads} loads vs before: web process {rss_before[0]:.0f} -> {rss_after[0]:.0f} MB "
              f"({rss_after[0] / rss_before[0]:.2f}x), UI process {rss_before[1]:.0f} -> {rss_after[1]:.0f} MB "
              f"({rss_after[1] / rss_before[1]:.2f}x)")


if __name__ == "__main__":
    main()
