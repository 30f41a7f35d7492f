#!/usr/bin/env bash
# Runs a command inside the environment the tests need: a throwaway HOME and
# XDG directories, a private D-Bus session with an unlocked gnome-keyring, an
# X server (Xvfb), and the numbers and times of a Hungarian desktop. Never
# touches the real user's keyring or data.
set -euo pipefail

if [ "${PALVORIA_TEST_ENV:-}" != "inner" ]; then
  # Numbers and times as a Hungarian desktop writes them (a decimal comma),
  # for the programs, the native tests and the fuzz targets alike, which all
  # take their locale from the environment; the interface language stays.
  # LC_ALL would outrank these, so its value moves to LANG.
  if ! locale -a 2>/dev/null | grep -qiE '^hu_HU\.utf-?8$'; then
    echo "the locale hu_HU.UTF-8 is missing: run scripts/install-deps.sh as root" >&2
    exit 1
  fi
  if [ -n "${LC_ALL:-}" ]; then
    export LANG="$LC_ALL"
    unset LC_ALL
  fi
  export LC_NUMERIC=hu_HU.UTF-8 LC_TIME=hu_HU.UTF-8
  scratch=$(mktemp -d /tmp/palvoria-test.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
         XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
  export PALVORIA_TEST_ENV=inner
  status=0
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus: start the keyring with a non-empty password (an empty
# one makes it prompt and hang) so the Secret Service is there and unlocked.
printf '%s' 'palvoria-test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
