#!/usr/bin/env bash
# Start-up benchmark: time from process start to the first frame, and resident
# memory once idle, over several offscreen launches of the built client.
# Usage: bench/startup.sh [runs] [build-dir]
set -euo pipefail
RUNS=${1:-5}
BUILD_DIR=${2:-build}
CLIENT="$BUILD_DIR/bin/halcyrene"
[ -x "$CLIENT" ] || { echo "build the client first: $CLIENT" >&2; exit 1; }

export QT_QPA_PLATFORM=offscreen HALCYRENE_REPORT_FIRST_FRAME=1
export XDG_RUNTIME_DIR=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"' EXIT

for i in $(seq "$RUNS"); do
  out=$(mktemp)
  start=$(date +%s%3N)
  "$CLIENT" >"$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 100); do grep -q first-frame "$out" && break; sleep 0.05; done
  frame=$(awk '/first-frame-epoch-ms/ {print $2}' "$out")
  sleep 2 # idle
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -f "$out"
  echo "run $i: first frame $((frame - start)) ms, idle RSS $((rss / 1024)) MB"
done
