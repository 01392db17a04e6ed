#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring,
# so the desktop secret store works headless. The newline on stdin unlocks it.
set -euo pipefail
exec dbus-run-session -- sh -c '
  export HOME=$(mktemp -d)
  export XDG_DATA_HOME="$HOME/.local/share"
  eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)"
  "$@"; status=$?
  rm -rf "$HOME"
  exit $status' sh "$@"
