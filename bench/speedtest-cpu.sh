#!/usr/bin/env bash
# CPU of the speed test screen: the built client under Xvfb with the software scene graph,
# at the window's default size, as a guest, measuring against the test host on loopback.
# The host is paced to 200 kB/s, so the transfers themselves cost next to nothing and the
# figure is the screen's (the gauge, the bar, the steps, the background). It samples the
# process's utime+stime for a window of seconds: the screen shown with no test; a test
# running (the download, started with `halcyrene speedtest`, which the screen shows);
# the screen after the test ended; minimised while another test runs (Xvfb has no window
# manager, so the script does what one does: marks the window iconic and unmaps it).
# Usage: bench/speedtest-cpu.sh [seconds] [build-dir]   (default 15 s, build; at most 15 s,
# so a window fits inside the download's 20-second limit)
set -euo pipefail
SECONDS_WINDOW=${1:-15}
[ "$SECONDS_WINDOW" -le 15 ] || SECONDS_WINDOW=15
BUILD_DIR=${2:-build}
ROOT=$(realpath "$(dirname "$0")/..")
CLIENT=$(realpath "$BUILD_DIR/bin/halcyrene")
HOST=$(realpath "$BUILD_DIR/bin/web-standin")
[ -x "$CLIENT" ] && [ -x "$HOST" ] || { echo "build the client and web-standin first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }

WORK=$(mktemp -d)
CLIENT_PID= WRAPPER_PID= XVFB_PID= HOST_PID= TEST_PID=
trap 'kill $TEST_PID $CLIENT_PID $WRAPPER_PID $XVFB_PID $HOST_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/config/halcyrene" "$WORK/runtime"
chmod 700 "$WORK/runtime"
echo '{"guest_mode": true, "onboarding_choice_made": true, "language": "en"}' >"$WORK/config/halcyrene/preferences.json"

echo '{"down": {"rate": 200000}, "up": {"read_rate": 200000}}' >"$WORK/host.json"
"$HOST" --quiet --script "$WORK/host.json" --cert-out "$WORK/host.pem" >"$WORK/host.out" &
HOST_PID=$!
for _ in $(seq 50); do grep -q '^name ' "$WORK/host.out" 2>/dev/null && break; sleep 0.1; done
HOST_URL=$(awk '$1 == "https" {print $2}' "$WORK/host.out")
[ -n "$HOST_URL" ] || { echo "the test host did not start" >&2; exit 1; }

DISPLAY_NUMBER=:$((90 + RANDOM % 100))
Xvfb "$DISPLAY_NUMBER" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
sleep 1

export DISPLAY=$DISPLAY_NUMBER QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
export XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK"
export HALCYRENE_SPEEDTEST_URL="$HOST_URL" HALCYRENE_SPEEDTEST_CA="$WORK/host.pem" HC_KEYRING_KEEP_HOME=1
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
# Starts a test from the command line and returns once its download runs.
start_test() {
  "$CLIENT" speedtest >"$WORK/test.out" 2>&1 &
  TEST_PID=$!
  for _ in $(seq 150); do grep -q 'Testing download' "$WORK/test.out" && break; sleep 0.1; done
  grep -q "Testing download" "$WORK/test.out" || { echo "the test did not start:" >&2; cat "$WORK/test.out" >&2; exit 1; }
  sleep 1
}

sleep 6 # start-up, the session's decision, the first frames
"$CLIENT" open /speed-test >/dev/null
sleep 2
"$CLIENT" status --json | grep -q '"route":"/speed-test"' || { echo "the speed test screen is not shown" >&2; exit 1; }
echo "loadavg:   $(cut -d' ' -f1-3 /proc/loadavg)"
echo "shown:     $(measure)"
start_test
echo "running:   $(measure)"
wait "$TEST_PID" || true
TEST_PID=
sleep 2
echo "done:      $(measure)"

start_test
"$ROOT/bench/minimise-window.sh" "$DISPLAY_NUMBER"
sleep 1
echo "minimised: $(measure) (a test running)"
echo "loadavg:   $(cut -d' ' -f1-3 /proc/loadavg)"
