#!/usr/bin/env bash
# Tolvar's running cost against Audacious, a general player, playing the same demo song on
# this machine: CPU seconds per minute of audio, wake-ups per second and peak memory, for
# the command line, visible windows and minimised windows, and the engine's offline
# rendering against libgme called directly. A game-music player should cost less than a
# general one doing the same work, so the ratios (Tolvar / Audacious) are checked against
# targets.
#
# Both programs play through SDL2's PulseAudio backend into the null sink of a private
# PulseAudio server, on a private Xvfb display with a window manager (openbox, so windows
# can be iconified) and a private session bus; every run is recorded from the sink's
# monitor for a second afterwards, so no figure is of a silent player. The programs run
# alternately (Tolvar, Audacious, Tolvar, ...) and the medians are reported, since a
# small machine's figures wander from run to run.
#
# CPU: utime+stime of the process and all its threads and children (Tolvar's render
# worker) over the measured stretch, which starts a few seconds after the start. Wake-ups:
# voluntary+involuntary context switches of every thread of the process and its children
# (/proc/PID/task/*/status). Peak memory: VmHWM of the process plus its children's.
#
# usage: bench/vs_audacious.sh [SECONDS] [PAIRS] [BUILD_DIR]   (default 30 s, 3, build/release)
# SONGS="nsf vgm sid" adds rows for the demo YM2612 VGM and the demo C64 tune (which
# Audacious plays through its SID plugin, on the same libsidplayfp and reSIDfp as ours)
# (default: the NSF only); SETUPS="cmd" (or any of cmd, visible, minimised) measures only
# those setups.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
pairs=${2:-3}
build=${3:-build/release}
songs=${SONGS:-nsf}
warm=4  # start-up, load and (for the minimised setup) iconifying stay out of the figures

PACKAGES=(audacious audacious-plugins openbox xvfb xauth x11-utils xdotool dbus
  pulseaudio pulseaudio-utils sox unzip)

source tools/install-packages.sh
install_packages "${PACKAGES[@]}"

case $build in /*) ;; *) build=$PWD/$build ;; esac
shot=$build/tools/tolvar-shot
play=$build/program/tolvar-play
engine_bench=$build/bench/engine_bench
program=$build/program
for f in "$shot" "$play" "$engine_bench"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vs-audacious-XXXXXX)
services=()
player=  # the player being measured, ended first on the way out
cleanup() {
  [ -z "$player" ] || kill "$player" 2>/dev/null || true
  for ((i = ${#services[@]} - 1; i >= 0; i--)); do kill "${services[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- A private desktop: runtime folder, session bus, display, window manager, sound server.
mkdir -p "$work/runtime" "$work/home" "$work/config" "$work/data" "$work/cache" "$work/songs" "$work/runs"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/runtime/bus
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile >/dev/null 2>&1 &
services+=($!)

# Xvfb picks a free display number itself: other benches start displays of their own.
# A display that goes away before the window manager is on it is started again.
wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
start_desktop() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -1 "$work/display" 2>/dev/null)
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >"$work/openbox.log" 2>&1 &
  openbox=$!
  for _ in $(seq 50); do wm && break; sleep 0.1; done
  wm && kill -0 $xvfb 2>/dev/null && return 0
  kill $openbox $xvfb 2>/dev/null || true
  wait $openbox $xvfb 2>/dev/null || true
  return 1
}
for try in 1 2 3; do start_desktop && break; done
wm || { cat "$work/xvfb.log" "$work/openbox.log"; echo "no display with a window manager (DISPLAY=$DISPLAY)" >&2; exit 1; }
services+=($xvfb $openbox)

export PULSE_SERVER=unix:$work/runtime/pulse/native PULSE_SINK=bench_null
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  -L "module-null-sink sink_name=bench_null" -L "module-native-protocol-unix" 2>"$work/pulse.log" &
services+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl list short sinks | grep -q bench_null || { cat "$work/pulse.log"; echo "no null sink" >&2; exit 1; }

# The same output for both: SDL2's PulseAudio backend; X11 for both toolkits; no
# accessibility bus (GTK would start one on the session bus).
export SDL_AUDIODRIVER=pulse QT_QPA_PLATFORM=xcb GDK_BACKEND=x11 NO_AT_BRIDGE=1

# ---- Audacious: a private config folder whose plugin registry enables only the SDL
# output plugin (Audacious picks the output by the "enabled" line of the plugins' entries
# in $XDG_CONFIG_HOME/audacious/plugin-registry; it writes the file on its first run).
audacious -H >"$work/audacious-first.log" 2>&1 &
first=$!
for _ in $(seq 50); do [ -s "$work/config/audacious/plugin-registry" ] && break; sleep 0.2; done
sleep 1
kill -TERM $first 2>/dev/null || true
wait $first 2>/dev/null || true
registry=$work/config/audacious/plugin-registry
[ -s "$registry" ] || { cat "$work/audacious-first.log"; echo "Audacious wrote no plugin registry" >&2; exit 1; }
awk '/^[a-z]+ \// { output = $1 == "output"; sdl = $2 ~ /\/sdlout\.so$/ }
     /^enabled / && output { print "enabled " (sdl ? 1 : 0); next }
     { print }' "$registry" >"$registry.new"
mv "$registry.new" "$registry"
grep -A10 '^output .*/sdlout\.so' "$registry" | grep -q '^enabled 1' || { echo "cannot enable Audacious's SDL output" >&2; exit 1; }
rm -rf "$work/config/audacious/playlists" "$work/config/audacious/playlist-state"
cp -r "$work/config/audacious" "$work/audacious-config"

# ---- The songs: Tolvar's set and song, the file Audacious opens (from the same archive).
declare -A song_set song_no song_file song_name
song_set[nsf]=nesdemo song_no[nsf]=1
unzip -o -q "$program/roms/nesdemo.zip" nesdemo.nsf -d "$work/songs"
song_file[nsf]="$work/songs/nesdemo.nsf"
song_name[nsf]="nesdemo.nsf #1 (Greensleeves)"
song_set[vgm]=fmdemo song_no[vgm]=2
unzip -o -q "$program/roms/fmdemo.zip" fm-02.vgm -d "$work/songs"
song_file[vgm]="$work/songs/fm-02.vgm"
song_name[vgm]="fmdemo fm-02.vgm (YM2612)"
song_set[sid]=c64suite song_no[sid]=1
unzip -o -q "$program/roms/c64suite.zip" c64suite.sid -d "$work/songs"
song_file[sid]="$work/songs/c64suite.sid"
# tolvar-play plays subtune 1, as Audacious does; the windowed runs play the game's default (2).
song_name[sid]="c64suite.sid #1 (PSID, reSIDfp)"

# ---- Measuring a running process from outside, the same way for both programs.
clk=$(getconf CLK_TCK)

tree() {  # PID and its descendants
  echo "$1"
  local c
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree "$c"; done
}

# snapshot ROOT: "cpu TICKS", "hwm KB" and "task PID/TID NAME SWITCHES" lines.
snapshot() {
  local root=$1 p ticks=0 hwm=0 t
  for p in $(tree "$root"); do
    [ -r /proc/"$p"/stat ] || continue
    # After the name: utime, stime, cutime, cstime are the 12th to 15th fields.
    t=$(sed 's/.*) //' /proc/"$p"/stat 2>/dev/null | awk -v root=$((p == root)) \
      '{ print $12 + $13 + (root ? $14 + $15 : 0) }') || continue
    ticks=$((ticks + ${t:-0}))
    t=$(awk '/^VmHWM:/ { print $2 }' /proc/"$p"/status 2>/dev/null) || continue
    hwm=$((hwm + ${t:-0}))
    echo "mem $p $(cat /proc/"$p"/comm 2>/dev/null) ${t:-0}"
    awk -v p="$p" '
      FNR == 1 { split(FILENAME, part, "/"); key = p "/" part[5] }
      /^Name:/ { sub(/^Name:[ \t]*/, ""); gsub(/[ \t]/, "_"); name = $0 }
      /^voluntary_ctxt_switches:/ { v = $2 }
      /^nonvoluntary_ctxt_switches:/ { print "task", key, name, v + $2 }' /proc/"$p"/task/*/status 2>/dev/null || true
  done
  echo "cpu $ticks"
  echo "hwm $hwm"
}

# measure NAME PID: waits through the warm-up, takes the figures over $seconds (a snapshot
# every 5 s keeps threads that end in between), then records the sink for a second.
# Writes "CPU_PER_MIN WAKEUPS_PER_S PEAK_MB RMS" to runs/NAME and the threads to NAME.threads.
measure() {
  local name=$1 pid=$2 start end i=0
  sleep "$warm"
  kill -0 "$pid" 2>/dev/null || { echo "$name: the player ended during the warm-up" >&2; return 1; }
  start=$(date +%s.%N)
  snapshot "$pid" >"$work/runs/$name.s0"
  local step=5 left=$seconds
  while [ "$(awk -v l="$left" 'BEGIN { print (l > 0) }')" = 1 ]; do
    local s=$(awk -v l="$left" -v s=$step 'BEGIN { print (l < s ? l : s) }')
    sleep "$s"
    left=$(awk -v l="$left" -v s="$s" 'BEGIN { print l - s }')
    i=$((i + 1))
    snapshot "$pid" >"$work/runs/$name.s$i"
  done
  end=$(date +%s.%N)
  timeout 1.5 parec -d bench_null.monitor --rate=44100 --channels=2 --format=s16le --raw >"$work/runs/$name.raw" 2>/dev/null || true
  local rms
  rms=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/runs/$name.raw" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
  # First and last count of every thread seen (a thread born in the stretch counts from 0).
  awk -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a - 0 }')" -v clk="$clk" -v rms="${rms:-0}" \
    -v threads="$work/runs/$name.threads" '
    FNR == 1 { file++ }
    $1 == "task" { if (file == 1) first[$2] = $4; latest[$2] = $4; names[$2] = $3 }
    $1 == "cpu" { if (file == 1) cpu0 = $2; cpu1 = $2 }
    $1 == "hwm" { hwm = $2 }
    $1 == "mem" { mem[$2] = $3 " " $4 }
    END {
      for (k in mem) { split(mem[k], m, " "); printf "%s pid %s: %.1f MB\n", m[1], k, m[2] / 1024 > (threads ".mem") }
      for (k in latest) { d = latest[k] - (k in first ? first[k] : 0); sum += d; byname[names[k]] += d; count[names[k]]++ }
      for (n in byname) printf "%8.1f /s  %s (x%d)\n", byname[n] / wall, n, count[n] > threads
      printf "%.4f %.1f %.1f %s\n", (cpu1 - cpu0) / clk * 60 / wall, sum / wall, hwm / 1024, rms
    }' $(for ((k = 0; k <= i; k++)); do echo "$work/runs/$name.s$k"; done) >"$work/runs/$name"
  sort -g -r "$work/runs/$name.threads" -o "$work/runs/$name.threads"
}

runtime_total=$((warm + seconds + 4))

# Each run: NAME SETUP SONG. Tolvar: tolvar-play or tolvar-shot; Audacious: -H, --gtk, --qt.
run_tolvar() {
  local name=$1 setup=$2 song=$3 pid
  case $setup in
    cmd) "$play" "${song_set[$song]}" "${song_no[$song]}" >/dev/null 2>"$work/runs/$name.log" & pid=$! player=$pid ;;
    visible | minimised)
      local extra=()
      [ "$setup" = minimised ] && extra=(--minimised)
      "$shot" "$program" "${song_set[$song]}" --seconds "$runtime_total" --stats --no-limit "${extra[@]}" \
        >"$work/runs/$name.stats" 2>"$work/runs/$name.log" &
      pid=$! player=$pid
      ;;
  esac
  measure "$name" "$pid" || { kill $pid 2>/dev/null; wait $pid 2>/dev/null; return 1; }
  local shown
  shown=$( (xdotool search --onlyvisible --pid $pid 2>/dev/null || true) | wc -l)
  case $setup in
    visible) [ "$shown" -ge 2 ] || { echo "$name: Tolvar showed $shown windows, not two" >&2; return 1; } ;;
    minimised) [ "$shown" -eq 0 ] || { echo "$name: Tolvar showed $shown windows while minimised" >&2; return 1; } ;;
  esac
  if [ "$setup" = cmd ]; then kill -INT $pid 2>/dev/null || true; fi
  wait $pid 2>/dev/null || true
  if [ "$setup" = minimised ] && ! grep -q '^minimised: main window yes, track list window yes' "$work/runs/$name.stats"; then
    echo "$name: Tolvar's windows were not both iconified" >&2
    cat "$work/runs/$name.stats" >&2
    return 1
  fi
}

run_audacious() {
  local name=$1 setup=$2 song=$3 pid mode
  rm -rf "$work/config/audacious"
  cp -r "$work/audacious-config" "$work/config/audacious"
  case $setup in cmd) mode=-H ;; visible) mode=--gtk ;; minimised) mode=--qt ;; esac
  audacious "$mode" "${song_file[$song]}" >"$work/runs/$name.log" 2>&1 &
  pid=$! player=$pid
  if [ "$setup" != cmd ]; then
    local windows=""
    for _ in $(seq 100); do
      windows=$(xdotool search --onlyvisible --pid $pid 2>/dev/null || true)
      [ -n "$windows" ] && break
      sleep 0.1
    done
    [ -n "$windows" ] || { echo "$name: Audacious showed no window" >&2; kill $pid; wait $pid 2>/dev/null; return 1; }
    if [ "$setup" = minimised ]; then
      sleep 1
      for w in $(xdotool search --onlyvisible --pid $pid); do xdotool windowminimize "$w"; done
      sleep 0.5
      if xdotool search --onlyvisible --pid $pid >/dev/null 2>&1; then
        echo "$name: Audacious's window is still shown" >&2
        kill $pid; wait $pid 2>/dev/null; return 1
      fi
    fi
  fi
  measure "$name" "$pid" || { kill $pid 2>/dev/null; wait $pid 2>/dev/null; return 1; }
  kill -TERM $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
column_of() {  # column_of SONG PROGRAM SETUP FIELD: the medians' input
  local f
  for f in "$work"/runs/"$1"-"$2"-"$3"-[0-9]*; do
    case $f in *.*) continue ;; esac
    [ -f "$f" ] || continue  # a setup SETUPS left out
    awk -v c="$4" '{ print $c }' "$f"
  done
}

setups=(${SETUPS:-cmd visible minimised})  # SETUPS="cmd" measures only those
echo "== $pairs pairs of ${seconds}-second runs (after ${warm} s of warm-up each), Tolvar first in each pair"
for song in $songs; do
  for setup in "${setups[@]}"; do
    for ((n = 1; n <= pairs; n++)); do
      for prog in tolvar audacious; do
        name=$song-$prog-$setup-$n
        "run_$prog" "$name" "$setup" "$song"
        read -r cpu wk mem rms <"$work/runs/$name"
        silent=$(awk -v r="$rms" 'BEGIN { print (r < 0.003) ? " SILENT" : "" }')
        printf '   %-32s cpu %6.3f s/min  wake-ups %7.1f /s  peak %6.1f MB  heard RMS %s%s\n' \
          "$name" "$cpu" "$wk" "$mem" "$rms" "$silent"
        [ -z "$silent" ] || { echo "$name played nothing into the sink" >&2; cat "$work/runs/$name.log" >&2; exit 1; }
      done
    done
  done
done

# ---- Offline rendering: the engine against libgme directly on the same NSF, alternated.
echo "== engine_bench (NSF, $((pairs > 5 ? pairs : 5)) repetitions interleaved)"
bench_csv=$work/engine_bench.csv
"$engine_bench" --benchmark_filter='^(LibgmeDirect|ThroughEngine)/nsf' \
  --benchmark_repetitions=$((pairs > 5 ? pairs : 5)) --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv >"$bench_csv" 2>"$work/engine_bench.log" || {
  cat "$work/engine_bench.log" >&2
  exit 1
}
bench_ms() {  # median real time in ms of the case whose name starts with $1
  awk -F, -v want="\"$1" 'index($1, want) == 1 && $1 ~ /_median"$/ {
      t = $3; u = $5; gsub(/"/, "", u)
      print (u == "ns" ? t / 1e6 : u == "us" ? t / 1e3 : u == "s" ? t * 1e3 : t); exit }' "$bench_csv"
}
direct60=$(bench_ms "LibgmeDirect/nsf/")
engine60=$(bench_ms "ThroughEngine/nsf/0/0/")
normal60=$(bench_ms "ThroughEngine/nsf/1/0/")
# A one-second render's start-up, when engine_bench has such cases (capture name nsf_1s).
direct1=$(bench_ms "LibgmeDirect/nsf_1s/")
engine1=$(bench_ms "ThroughEngine/nsf_1s/0/0/")

# ---- The table.
med() { column_of "$@" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "nan" && b != "nan" && b > 0) printf "%.2f", a / b; else print "n/a" }'; }
verdict() { awk -v r="$1" -v op="$2" -v t="$3" 'BEGIN { if (r == "n/a") print "n/a"; else if ((op == "le" && r <= t) || (op == "ge" && r >= t)) print "met"; else print "MISSED" }'; }
echo
echo "Medians of $pairs runs of ${seconds} s each; CPU in seconds per minute of audio."
echo
echo "| Song | Setup | Tolvar | Audacious | Ratio | Target |"
echo "|---|---|---|---|---|---|"
for song in $songs; do
  label=${song_name[$song]}
  tc=$(med "$song" tolvar cmd 1) ac=$(med "$song" audacious cmd 1)
  tv=$(med "$song" tolvar visible 1) av=$(med "$song" audacious visible 1)
  tm=$(med "$song" tolvar minimised 1) am=$(med "$song" audacious minimised 1)
  tp=$(med "$song" tolvar visible 3) ap=$(med "$song" audacious visible 3)
  r=$(ratio "$tc" "$ac"); [ "$r" = n/a ] || printf '| %s | command line: tolvar-play vs audacious -H (CPU) | %.3f | %.3f | %s | <= 1.0: %s |\n' "$label" "$tc" "$ac" "$r" "$(verdict "$r" le 1.0)"
  # A C64 tune costs both players the same emulation (libsidplayfp's reSIDfp): Tolvar's
  # target there is to cost no more than Audacious.
  vis=0.8
  [ "$song" = sid ] && vis=1.0
  r=$(ratio "$tv" "$av"); [ "$r" = n/a ] || printf '| %s | windows visible: main + track list vs GTK (CPU) | %.3f | %.3f | %s | <= %s: %s |\n' "$label" "$tv" "$av" "$r" "$vis" "$(verdict "$r" le "$vis")"
  r=$(ratio "$tm" "$am"); [ "$r" = n/a ] || printf '| %s | minimised: both windows vs Qt minimised (CPU) | %.3f | %.3f | %s | <= 0.6: %s |\n' "$label" "$tm" "$am" "$r" "$(verdict "$r" le 0.6)"
  r=$(ratio "$tm" "$tc"); [ "$r" = n/a ] || printf '| %s | Tolvar minimised vs Tolvar command line (CPU) | %.3f | %.3f (tolvar-play) | %s | <= 1.5: %s |\n' "$label" "$tm" "$tc" "$r" "$(verdict "$r" le 1.5)"
  r=$(ratio "$tp" "$ap"); [ "$r" = n/a ] || printf '| %s | peak memory, windows visible (MB) | %.1f | %.1f | %s | <= 1.0: %s |\n' "$label" "$tp" "$ap" "$r" "$(verdict "$r" le 1.0)"
done
r=$(ratio "$direct60" "$engine60")
printf '| nesdemo.nsf | offline: 60 s render, engine (worker, no normalisation) vs libgme direct (speed) | %.1f ms | %.1f ms (libgme) | %s | >= 0.95: %s |\n' \
  "$engine60" "$direct60" "$r" "$(verdict "$r" ge 0.95)"
if [ -n "$direct1" ] && [ -n "$engine1" ]; then
  d=$(awk -v e="$engine1" -v g="$direct1" 'BEGIN { printf "%+.2f", e - g }')
  printf '| nesdemo.nsf | offline: 1 s render start-up, engine - libgme direct | %.2f ms | %.2f ms (libgme) | %s ms | within 2 ms: %s |\n' \
    "$engine1" "$direct1" "$d" "$(awk -v d="$d" 'BEGIN { print (d <= 2 ? "met" : "MISSED") }')"
else
  echo "| nesdemo.nsf | offline: 1 s render start-up | n/a | n/a | n/a | within 2 ms: engine_bench has no one-second case (nsf_1s) |"
fi

echo
echo "Wake-ups per second (medians):"
echo
echo "| Song | Setup | Tolvar | Audacious |"
echo "|---|---|---|---|"
for song in $songs; do
  for setup in "${setups[@]}"; do
    printf '| %s | %s | %.1f | %.1f |\n' "${song_name[$song]}" "$setup" "$(med "$song" tolvar "$setup" 2)" "$(med "$song" audacious "$setup" 2)"
  done
done
[ -n "$normal60" ] && printf '\nengine with normalisation: %.1f ms for 60 s (%s of libgme direct speed)\n' "$normal60" "$(ratio "$direct60" "$normal60")"

echo
echo "Wake-ups by thread in the last pair (threads of one name summed, xN threads):"
for song in $songs; do
  for setup in "${setups[@]}"; do
    for prog in tolvar audacious; do
      echo "-- $song $prog $setup: peak memory $(sort "$work/runs/$song-$prog-$setup-$pairs.threads.mem" | paste -sd, - | sed 's/,/, /g')"
      sed 's/^/   /' "$work/runs/$song-$prog-$setup-$pairs.threads" | head -12
      if [ -s "$work/runs/$song-$prog-$setup-$pairs.stats" ]; then
        echo "   tolvar-shot's own view (threads named by role):"
        sed -n 's/^  thread /     /p' "$work/runs/$song-$prog-$setup-$pairs.stats" | head -12
      fi
    done
  done
done
