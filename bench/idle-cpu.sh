#!/usr/bin/env bash
# Idle CPU of the home screen: the built client under Xvfb with the software scene graph,
# at the window's default size, as a guest (the home screen without signing in). After a
# warm-up it samples utime+stime from /proc for a window of seconds: shown and idle, then
# connected to an own server through the engine stand-in, then minimised while connected
# (Xvfb has no window manager, so the script does what one does: marks the window iconic
# and unmaps it). The client runs in a private keyring, where own servers are kept.
# Usage: bench/idle-cpu.sh [seconds] [build-dir]   (default 30 s, build)
set -euo pipefail
SECONDS_WINDOW=${1:-30}
BUILD_DIR=${2:-build}
ROOT=$(realpath "$(dirname "$0")/..")
CLIENT=$(realpath "$BUILD_DIR/bin/halcyrene")
[ -x "$CLIENT" ] || { echo "build the client first: $CLIENT" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }

WORK=$(mktemp -d)
CLIENT_PID= WRAPPER_PID= XVFB_PID=
trap 'kill $CLIENT_PID $WRAPPER_PID $XVFB_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/config/halcyrene" "$WORK/runtime"
chmod 700 "$WORK/runtime"
echo '{"guest_mode": true, "onboarding_choice_made": true}' >"$WORK/config/halcyrene/preferences.json"

DISPLAY_NUMBER=:$((90 + RANDOM % 100))
Xvfb "$DISPLAY_NUMBER" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
sleep 1

export DISPLAY=$DISPLAY_NUMBER QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
export XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK"
export HALCYRENE_ENGINE="$(dirname "$CLIENT")/engine-standin" HC_KEYRING_KEEP_HOME=1
"$ROOT/scripts/with-keyring.sh" "$CLIENT" >/dev/null 2>&1 &
WRAPPER_PID=$!
for _ in $(seq 50); do
  CLIENT_PID=$(pgrep -n -x -f "$CLIENT" || true)
  [ -n "$CLIENT_PID" ] && break
  sleep 0.1
done
[ -n "$CLIENT_PID" ] || { echo "the client did not start" >&2; exit 1; }

ticks() { awk '{print $14 + $15}' "/proc/$CLIENT_PID/stat"; }
measure() {
  local before after hz
  hz=$(getconf CLK_TCK)
  before=$(ticks)
  sleep "$SECONDS_WINDOW"
  after=$(ticks)
  awk -v t=$((after - before)) -v hz="$hz" -v s="$SECONDS_WINDOW" \
    'BEGIN { printf "%.2f %% of one core (%d ticks in %d s)\n", 100 * t / hz / s, t, s }'
}

sleep 8 # start-up, the session's decision, the first frames
echo "shown:     $(measure)"

# An own server on loopback: the stand-in engine accepts it and reports the tunnel up.
"$CLIENT" connect "vless://7f1c2a9e-4b1d-4c55-9a3e-0d6f1b2c3d4e@127.0.0.1:8443?encryption=none&type=tcp#Bench" \
  >/dev/null || { echo "connect failed" >&2; exit 1; }
sleep 3
echo "connected: $(measure)"

"$ROOT/bench/minimise-window.sh" "$DISPLAY_NUMBER"
sleep 3
echo "minimised: $(measure)"
