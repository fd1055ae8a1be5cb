#!/usr/bin/env bash
# What the Voices window's live level bars cost: the program's CPU (render worker included)
# over SECONDS of a demo VGM on the real main window under a private Xvfb, with the window
# hidden and shown, measured alternately (hidden, shown, hidden, shown) so a drift of the
# machine falls on both sides. One song plays for ever (auto-move off, loop count 0), so the
# whole measurement is music. The target: shown costs at most 5 % more than hidden.
# usage: bench/voices_bench.sh [SECONDS] [BUILD_DIR] [SET]   (default 30 s, build/release, fmdemo)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${2:-build/release}
set=${3:-fmdemo}
shot=$build/tools/tolvar-shot
[ -x "$shot" ] || { echo "build first: cmake --build $build --target tolvar-shot" >&2; exit 1; }

play() {
    tools/with-xvfb.sh "$shot" "$build/program" "$set" --seconds "$seconds" --stats \
        --setting AUTO_MOVE_ON:=OFF --setting LOOP_COUNT:=0 "$@"
}
cpuOf() { echo "$1" | sed -n 's/^cpu:.*= \([0-9.]*\) s per minute/\1/p'; }
h1=$(cpuOf "$(play)")
s1=$(cpuOf "$(play --setting VOICES:=ON)")
h2=$(cpuOf "$(play)")
s2=$(cpuOf "$(play --setting VOICES:=ON)")
echo "hidden: $h1 and $h2 s per minute; shown: $s1 and $s2 s per minute ($set, $seconds s each)"
awk -v a="$h1" -v b="$h2" -v c="$s1" -v d="$s2" \
    'BEGIN { r = (c + d) / (a + b); printf "cpu ratio voices shown/hidden: %.3f (%s)\n", r, r <= 1.05 ? "within 5 %" : "over 5 %" }'
