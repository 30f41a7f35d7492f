"""The verdict of an end-to-end script: every check prints one line, a failed
one is remembered, and the exit status says whether any failed."""
import sys

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


def exit_status():
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0
