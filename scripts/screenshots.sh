#!/usr/bin/env bash
# Renders every route's page in the real window under Xvfb, as on a desktop, and saves
# one PNG per screen (named by the page's objectName): the splash is splashScreen.png,
# sign-in loginScreen.png. Then the home screen in each connection state, wide and narrow:
# home-<window width>-<state>.png. Usage: scripts/screenshots.sh [out-dir]  (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${HC_BUILD_DIR:-build}
OUT=$(realpath -m "${1:-$BUILD_DIR/screenshots}")
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
flock /tmp/hc-build.lock cmake --build "$BUILD_DIR" --target tst_route_pages tst_home_screen
mkdir -p "$OUT"
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
export XDG_RUNTIME_DIR HC_SCREENSHOT_DIR="$OUT" QT_QPA_PLATFORM=xcb
for test in tst_route_pages tst_home_screen; do
  flock /tmp/hc-build.lock xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/tests/$test" -silent
done
echo "Screenshots in $OUT"
