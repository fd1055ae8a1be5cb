#!/usr/bin/env bash
# The player's running costs, measured on the real main window under a private Xvfb:
# CPU per minute of play and peak memory (against a bare repainting widget measured in
# the same run), the tick's duration, the time from a load to the first sample block, and
# the displayed clock against a steady clock.
# usage: bench/player_bench.sh [SECONDS] [BUILD_DIR]   (default 60 s, build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/release}
shot=$build/tools/tolvar-shot
[ -x "$shot" ] || { echo "build first: ./tolvar.sh run or cmake --build $build" >&2; exit 1; }

base=$(tools/with-xvfb.sh "$shot" --baseline "$seconds")
echo "$base"
# An NSF song: its emulation is cheap, so the figure is the player's own cost. The time
# limit is lifted so that one song runs for the whole measurement.
# The emulator runs in the render worker, whose CPU counts; the same song with libgme in the
# program's own process (as before the worker) is measured alternately for the ratio.
play() { TOLVAR_RENDER_IN_PROCESS=$1 tools/with-xvfb.sh "$shot" "$build/program" nesdemo --seconds "$seconds" --stats --no-limit; }
cpuOf() { echo "$1" | sed -n 's/^cpu:.*= \([0-9.]*\) s per minute/\1/p'; }
run=$(play 0)
echo "$run"
inproc=$(play 1)
echo "-- libgme in the program's process:"
echo "$inproc"
run2=$(play 0)
b=$(echo "$base" | sed -n 's/.*= \([0-9.]*\) s per minute/\1/p')
p=$(cpuOf "$run")
p2=$(cpuOf "$run2")
i=$(cpuOf "$inproc")
awk -v p="$p" -v b="$b" 'BEGIN { printf "cpu ratio player/baseline: %.2f\n", p / b }'
awk -v p="$p" -v q="$p2" -v i="$i" 'BEGIN { printf "cpu ratio render worker/in process: %.2f (worker runs %.3f and %.3f s per minute around the in-process %.3f)\n", (p + q) / 2 / i, p, q, i }'
