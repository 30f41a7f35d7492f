#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root).
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # native libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libsecret-1-dev libfmt-dev
  libicu-dev libidn2-dev libsodium-dev brotli libbrotli-dev libxlsxwriter-dev
  # tests
  googletest libgtest-dev libgmock-dev libcpp-httplib-dev
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth x11-utils imagemagick
  webkit2gtk-driver minisign openssl python3 python3-openpyxl
  # the decimal-comma locales the tests run under (below)
  locales
  # the reply benchmark's direct request with libcurl (tests/bench, by hand)
  curl
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang-14 llvm-14 libclang-rt-14-dev
  # fonts so the window renders text under Xvfb
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (run as root): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests meet the numbers and times of a Hungarian or Romanian desktop
# (scripts/test-env.sh): compile those locales where they are missing.
for name in hu_HU ro_RO; do
  if ! locale -a 2>/dev/null | grep -qiE "^${name}\.utf-?8$"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "missing locale ${name}.UTF-8 (run as root)" >&2
      exit 1
    fi
    localedef -i "$name" -f UTF-8 "${name}.UTF-8"
  fi
done

if ! command -v node >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq nodejs npm
fi

if [ -f web/package-lock.json ]; then
  # npm ci only when the lock file changed since the last install
  stamp=web/node_modules/.palvoria-lock-stamp
  sum=$(sha256sum web/package-lock.json | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    echo "$sum" > "$stamp"
  fi
fi
