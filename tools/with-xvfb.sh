#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a private runtime folder and SDL's dummy
# audio driver, so pictures and figures never depend on the desktop they are taken on.
# usage: tools/with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
runtime=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display XDG_RUNTIME_DIR=$runtime SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
"$@"
