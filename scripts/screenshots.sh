#!/usr/bin/env bash
# Renders every route's page in the real window under Xvfb, as on a desktop, and saves
# one PNG per screen (named by the page's objectName): the splash is splashScreen.png,
# sign-in loginScreen.png, in two sizes: wide/ (1120 px) and narrow/ (480 px). Then the
# home screen in each connection state, wide and narrow: home/home-<width>-<state>.png.
# Then the app lock's screens (lock, PIN set-up and check, security) at 1120 and 819 px:
# lock/lock-<width>-<state>.png.
# Usage: scripts/screenshots.sh [out-dir]  (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${HC_BUILD_DIR:-build}
OUT=$(realpath -m "${1:-$BUILD_DIR/screenshots}")
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
flock -o /tmp/hc-build.lock cmake --build "$BUILD_DIR" --target tst_route_pages tst_home_screen tst_lock_screen
mkdir -p "$OUT"
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
export XDG_RUNTIME_DIR QT_QPA_PLATFORM=xcb
screen() { flock -o /tmp/hc-build.lock xvfb-run -a -s "-screen 0 1280x800x24" "$@" -silent; }
for size in wide:1120 narrow:480; do
    mkdir -p "$OUT/${size%%:*}"
    HC_SCREENSHOT_DIR="$OUT/${size%%:*}" HC_WINDOW_WIDTH=${size##*:} screen "$BUILD_DIR/tests/tst_route_pages"
done
mkdir -p "$OUT/home"
HC_SCREENSHOT_DIR="$OUT/home" screen "$BUILD_DIR/tests/tst_home_screen"
mkdir -p "$OUT/lock"
HC_SCREENSHOT_DIR="$OUT/lock" screen "$BUILD_DIR/tests/tst_lock_screen"
echo "Screenshots in $OUT"
