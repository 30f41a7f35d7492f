#!/usr/bin/env bash
# Runs a command inside the environment the tests need: a throwaway HOME and
# XDG directories, a private D-Bus session with an unlocked gnome-keyring, and
# an X server (Xvfb). Never touches the real user's keyring or data.
set -euo pipefail

if [ "${PALVORIA_TEST_ENV:-}" != "inner" ]; then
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
