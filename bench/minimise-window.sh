#!/usr/bin/env bash
# Minimises the client's window on DISPLAY ($1) as a window manager would: WM_STATE
# becomes IconicState and the window is unmapped. The CPU benchmarks measure it so.
set -euo pipefail
DISPLAY_NUMBER=$1
WINDOW=$(xwininfo -root -tree -display "$DISPLAY_NUMBER" | awk '/"HALCYRENE"/ && !/ 1x1\+/ {print $1; exit}')
[ -n "$WINDOW" ] || { echo "window not found" >&2; exit 1; }
python3 - "$DISPLAY_NUMBER" "$WINDOW" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
display = ctypes.c_void_p(x.XOpenDisplay(sys.argv[1].encode()))
window = ctypes.c_ulong(int(sys.argv[2], 16))
wm_state = ctypes.c_ulong(x.XInternAtom(display, b"WM_STATE", 0))
iconic = (ctypes.c_long * 2)(3, 0)
x.XChangeProperty(display, window, wm_state, wm_state, 32, 0, iconic, 2)
x.XUnmapWindow(display, window)
x.XFlush(display)
x.XCloseDisplay(display)
PY
