#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring,
# so the desktop secret store works headless. The newline on stdin unlocks it.
# The keyring lives in a temporary folder for the run. HOME is a temporary
# folder too (tests), unless HC_KEYRING_KEEP_HOME is set (the run script).
set -euo pipefail
exec dbus-run-session -- sh -c '
  keyring=$(mktemp -d)
  if [ -z "${HC_KEYRING_KEEP_HOME:-}" ]; then
    export HOME="$keyring"
    export XDG_DATA_HOME="$HOME/.local/share"
  fi
  eval "$(echo "" | XDG_DATA_HOME="$keyring/.local/share" gnome-keyring-daemon --unlock --components=secrets)"
  "$@"; status=$?
  rm -rf "$keyring"
  exit $status' sh "$@"
