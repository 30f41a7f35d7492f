#!/bin/sh
# Runs the web interface's tests once, non-interactively, for CTest.
set -e
cd "$(dirname "$0")"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
exec npx vitest run --reporter=default
