#!/usr/bin/env bash
# Takes the pictures of docs/images/ from the real program under a private Xvfb: the main
# window playing a demo song, in English and in Japanese.
# usage: tools/screenshots.sh [BUILD_DIR]   (default build/release, built by ./tolvar.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
shot=$build/tools/tolvar-shot
[ -x "$shot" ] || { echo "build first: ./tolvar.sh run or cmake --build $build" >&2; exit 1; }
mkdir -p docs/images
tools/with-xvfb.sh "$shot" "$build/program" nesdemo --seconds 4.2 --shot docs/images/main-window.png
tools/with-xvfb.sh "$shot" "$build/program" nesdemo --seconds 4.2 --japanese --shot docs/images/main-window-jp.png
echo "written: docs/images/main-window.png docs/images/main-window-jp.png"
