#!/usr/bin/env python3
"""Idle CPU of the real program, run by hand (never by ctest):

    ./scripts/test-env.sh python3 tests/bench/idle_cpu.py \
        --program build/palvoria-admin-e2e [--seconds 10] [--libraries 1000] [--shares 20] [--frames 240]

With nothing happening, the CPU time the program's processes (the program
itself, its web process and its network process) use over --seconds, in
cores, for three states: the connection list, the connected main window
(users tab) and the share map view with a loaded map of libraries × shares
rows. Then the share map is scrolled a step every frame for --frames frames:
the frame intervals the page saw (median, 95th percentile, longest, frames
later than 25 ms) and the CPU that took, and the idle view once more after
that. Against the end-to-end fake Seafile server (tests/e2e/fake_seafile.py),
under the display the script finds (Xvfb under test-env.sh: software
rendering).
"""
import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from fake_seafile import ADMIN_EMAIL, ADMIN_PASSWORD  # noqa: E402
from ui import connect_through_ui  # noqa: E402

from bench_common import bench_program, cpu_seconds  # noqa: E402

# Scrolls the map's own scroll box one step a frame and notes each frame's
# time; the intervals between frames are what a user sees as smoothness.
SCROLL = """
const [frames, step] = arguments;
const done = arguments[arguments.length - 1];
const box = document.querySelector('[data-testid=share-map-table]');
if (!box) { done({error: 'no share map table'}); return; }
box.scrollTop = 0;
const times = [];
const tick = (now) => {
  times.push(now);
  if (times.length > frames) { done({times, top: box.scrollTop, height: box.scrollHeight}); return; }
  box.scrollTop += step;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def measure(procs, seconds):
    before = {k: cpu_seconds(p) for k, p in procs.items()}
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    return {k: (cpu_seconds(p) - before[k]) / elapsed for k, p in procs.items()}


def report(label, cores):
    parts = ", ".join(f"{k} {v:.3f}" for k, v in cores.items())
    print(f"{label}: {sum(cores.values()):.3f} cores ({parts})", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--seconds", type=float, default=10)
    # WebKit's own drawing goes on for about 3 s after a view changes (signing
    # in, a map load, the end of a scroll): the figures are of the idle state after it.
    ap.add_argument("--settle", type=float, default=5, help="seconds to wait before each measurement")
    ap.add_argument("--libraries", type=int, default=1000)
    ap.add_argument("--shares", type=int, default=20)
    ap.add_argument("--frames", type=int, default=240)
    ap.add_argument("--step", type=int, default=40, help="pixels scrolled per frame")
    a = ap.parse_args()
    with bench_program(a.program, a.libraries, a.shares) as (fake, session, page, procs):
        page.wait_text("Connections")
        time.sleep(a.settle)
        report("connection list", measure(procs, a.seconds))

        connect_through_ui(page, "Bench", fake.base_url, ADMIN_EMAIL, ADMIN_PASSWORD)
        page.wait_text("Connected")
        time.sleep(a.settle)
        report("connected, users tab", measure(procs, a.seconds))

        page.press("Shares")
        page.press("Load the map")
        session.wait_for("return !!document.querySelector('[data-map-row]') && "
                         "!document.querySelector('[role=progressbar]');", timeout=600)
        time.sleep(a.settle)
        report(f"share map view, {a.libraries * a.shares} rows", measure(procs, a.seconds))

        before = {k: cpu_seconds(p) for k, p in procs.items()}
        start = time.monotonic()
        got = session.execute_async(SCROLL, a.frames, a.step, timeout=600)
        elapsed = time.monotonic() - start
        if "error" in got:
            raise SystemExit(got["error"])
        times = got["times"]
        gaps = [b - x for x, b in zip(times, times[1:])]
        q = statistics.quantiles(gaps, n=20)
        cores = {k: (cpu_seconds(p) - before[k]) / elapsed for k, p in procs.items()}
        print(f"share map scroll, {len(gaps)} frames of {a.step} px: frame interval median "
              f"{statistics.median(gaps):.1f} ms, p95 {q[18]:.1f} ms, longest {max(gaps):.1f} ms, "
              f"{sum(g > 25 for g in gaps)} over 25 ms; {a.step * len(gaps) / (times[-1] - times[0]) * 1000:.0f} "
              f"px/s; {sum(cores.values()):.2f} cores", flush=True)
        time.sleep(a.settle)
        report("share map view after scrolling", measure(procs, a.seconds))


if __name__ == "__main__":
    main()
