#!/usr/bin/env bash
# Takes the pictures of docs/images/ from the real program under Xvfb: the main window
# playing a demo song, in English and in Japanese.
# usage: tools/screenshots.sh [BUILD_DIR]   (default build/release, built by ./tolvar.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
shot=$build/tools/tolvar-shot
program=$build/program
[ -x "$shot" ] || { echo "build first: ./tolvar.sh run or cmake --build $build" >&2; exit 1; }

# A display of our own, so the pictures never depend on the desktop they are taken on.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
runtime=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

export DISPLAY=$display XDG_RUNTIME_DIR=$runtime SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
mkdir -p docs/images
"$shot" "$program" nesdemo --seconds 4.2 --shot docs/images/main-window.png
"$shot" "$program" nesdemo --seconds 4.2 --japanese --shot docs/images/main-window-jp.png
echo "written: docs/images/main-window.png docs/images/main-window-jp.png"
