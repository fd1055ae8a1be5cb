#!/usr/bin/env bash
# Takes the pictures of docs/images/ from the real program under a private Xvfb: the Load
# File window with a demo game chosen, and the main window with the track list window
# below it, playing that game; in English and in Japanese; and the same in each shipped
# theme (theme-NAME.png).
# usage: tools/screenshots.sh [BUILD_DIR]   (default build/release, built by ./tolvar.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
shot=$build/tools/tolvar-shot
[ -x "$shot" ] || { echo "build first: ./tolvar.sh run or cmake --build $build" >&2; exit 1; }
mkdir -p docs/images
tools/with-xvfb.sh "$shot" "$build/program" nesdemo --seconds 4.2 \
  --shot docs/images/main-window.png --load-shot docs/images/load-window.png
tools/with-xvfb.sh "$shot" "$build/program" nesdemo --seconds 4.2 --japanese \
  --shot docs/images/main-window-jp.png --load-shot docs/images/load-window-jp.png
for theme in Midnight Walnut; do
  tools/with-xvfb.sh "$shot" "$build/program" nesdemo --seconds 4.2 --theme "$theme" \
    --shot "docs/images/theme-$theme.png"
done
echo "written: docs/images/{main-window,load-window}{,-jp}.png docs/images/theme-{Midnight,Walnut}.png"
