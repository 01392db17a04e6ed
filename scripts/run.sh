#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client: the window, or with
# --headless the same services without one. Unless HALCYRENE_CORE_URLS names a Core
# API, it first starts the local Core API stand-in and points the client at it; unless
# HALCYRENE_SPEEDTEST_URL names a speed-test host, it starts the local test host;
# unless HALCYRENE_ENGINE names a tunnel engine, it runs the engine stand-in.
# Any other arguments are a command for the running instance (halcyrene --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
BUILD_DIR=${HC_BUILD_DIR:-build}
CLIENT="$BUILD_DIR/bin/halcyrene"

if [ $# -gt 0 ] && [ "$1" != "--headless" ]; then
  exec "$CLIENT" "$@"
fi

STANDIN_PID=""
WEB_PID=""
STATE_DIR=$(mktemp -d)
cleanup() {
  [ -n "$STANDIN_PID" ] && kill "$STANDIN_PID" 2>/dev/null && wait "$STANDIN_PID" 2>/dev/null
  [ -n "$WEB_PID" ] && kill "$WEB_PID" 2>/dev/null && wait "$WEB_PID" 2>/dev/null
  rm -rf "$STATE_DIR"
  return 0
}
trap cleanup EXIT INT TERM

# Waits until the stand-in with pid $1 has printed $2 lines to $3; shows its log $4
# and fails when it ends first.
wait_for_lines() {
  for _ in $(seq 1 100); do
    [ "$(wc -l <"$3")" -ge "$2" ] && return 0
    kill -0 "$1" 2>/dev/null || { cat "$4" >&2; exit 1; }
    sleep 0.1
  done
}

if [ -z "${HALCYRENE_CORE_URLS:-}" ]; then
  "$BUILD_DIR/bin/core-standin" --cert-out "$STATE_DIR/core-cert.pem" >"$STATE_DIR/core.out" 2>"$STATE_DIR/core.log" &
  STANDIN_PID=$!
  wait_for_lines "$STANDIN_PID" 4 "$STATE_DIR/core.out" "$STATE_DIR/core.log"
  PRIMARY=$(sed -n 's/^primary //p' "$STATE_DIR/core.out")
  MIRROR=$(sed -n 's/^mirror //p' "$STATE_DIR/core.out")
  DEMO=$(sed -n 's/^demo //p' "$STATE_DIR/core.out")
  [ -n "$PRIMARY" ] || { echo "The Core API stand-in did not start." >&2; cat "$STATE_DIR/core.log" >&2; exit 1; }
  export HALCYRENE_CORE_URLS="$PRIMARY,$MIRROR"
  export HALCYRENE_CORE_CA="$STATE_DIR/core-cert.pem"
  echo "Core API stand-in: $PRIMARY (mirror $MIRROR); its request log is $STATE_DIR/core.log"
  echo "Demo account: ${DEMO% *} / ${DEMO#* }"
fi

if [ -z "${HALCYRENE_SPEEDTEST_URL:-}" ]; then
  "$BUILD_DIR/bin/web-standin" --cert-out "$STATE_DIR/web-cert.pem" >"$STATE_DIR/web.out" 2>"$STATE_DIR/web.log" &
  WEB_PID=$!
  wait_for_lines "$WEB_PID" 5 "$STATE_DIR/web.out" "$STATE_DIR/web.log"
  SPEEDTEST=$(sed -n 's/^https //p' "$STATE_DIR/web.out")
  ADMIN=$(sed -n 's/^admin //p' "$STATE_DIR/web.out")
  [ -n "$SPEEDTEST" ] || { echo "The test host did not start." >&2; cat "$STATE_DIR/web.log" >&2; exit 1; }
  export HALCYRENE_SPEEDTEST_URL="$SPEEDTEST"
  export HALCYRENE_SPEEDTEST_CA="$STATE_DIR/web-cert.pem"
  echo "Speed-test host: $SPEEDTEST (admin $ADMIN, certificate $HALCYRENE_SPEEDTEST_CA); its request log is $STATE_DIR/web.log"
fi

# No real tunnel engine on a development machine: the engine stand-in plays it, and
# the client marks the run as a demo (window, status, log). HALCYRENE_ENGINE may name
# another engine.
if [ -z "${HALCYRENE_ENGINE:-}" ]; then
  HALCYRENE_ENGINE="$(cd "$BUILD_DIR/bin" && pwd)/engine-standin"
  export HALCYRENE_ENGINE
  echo "Tunnel engine: the stand-in ($HALCYRENE_ENGINE); no traffic is protected in this run"
fi

# Tokens go to the desktop's secret store. Without one (a bare machine, CI), the
# client runs inside a private session bus with an unlocked keyring that lasts
# for this run.
secret_service_reachable() {
  local bus=(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus)
  local names owner
  names=$("${bus[@]}" org.freedesktop.DBus.ListActivatableNames 2>/dev/null) || return 1
  owner=$("${bus[@]}" org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null) || return 1
  grep -q '"org.freedesktop.secrets"' <<<"$names" || grep -q 'boolean true' <<<"$owner"
}
LAUNCH=()
if ! secret_service_reachable; then
  echo "No Secret Service found: using a private keyring for this run." >&2
  export HC_KEYRING_KEEP_HOME=1
  LAUNCH=(./scripts/with-keyring.sh)
fi

if [ "${1:-}" = "--headless" ]; then
  "${LAUNCH[@]}" "$CLIENT" "$@"
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop session found: running the client under xvfb-run (nothing will be visible)." >&2
  "${LAUNCH[@]}" xvfb-run -a -s "-screen 0 1280x800x24" "$CLIENT" "$@"
else
  "${LAUNCH[@]}" "$CLIENT" "$@"
fi
