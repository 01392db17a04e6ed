#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
BUILD_DIR=${HC_BUILD_DIR:-build}
CLIENT="$BUILD_DIR/bin/halcyrene"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop session found: running the client under xvfb-run (nothing will be visible)." >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$CLIENT" "$@"
fi
exec "$CLIENT" "$@"
