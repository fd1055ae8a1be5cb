#!/bin/sh
# A demo song through SDL's PulseAudio backend into a private sound server's null sink,
# recorded from the sink's monitor: the music must arrive with the level and pitch of the
# same song rendered offline.
# The shipped ROM folder is given, so the program folder's settings play no part.
# usage: pulse_output.sh TOLVAR_PLAY WORK_DIR ROM_DIR
set -eu
play=$1
work=$2
roms=$3
rm -rf "$work"
mkdir -p "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
export PULSE_SERVER="unix:$work/runtime/pulse/native"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  -L "module-null-sink sink_name=tolvar_null" -L "module-native-protocol-unix" 2> "$work/server.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
for i in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl list short sinks | grep -q tolvar_null || { cat "$work/server.log"; echo "no null sink"; exit 1; }

timeout 4 parec -d tolvar_null.monitor --rate=44100 --channels=2 --format=s16le --raw > "$work/heard.raw" &
recorder=$!
sleep 0.3
SDL_AUDIODRIVER=pulseaudio PULSE_SINK=tolvar_null timeout 3 "$play" --rom-path "$roms" psgdemo 1 > /dev/null 2>&1 || true
wait $recorder || true
"$play" --rom-path "$roms" --wav "$work/rendered.wav" --seconds 3 psgdemo 1 > /dev/null

stat_of() { sox "$@" -n stat 2>&1; }
heard=$(stat_of -t raw -r 44100 -e signed -b 16 -c 2 "$work/heard.raw")
rendered=$(stat_of "$work/rendered.wav")
value() { echo "$1" | sed -n "s/^$2: *//p"; }
hr=$(value "$heard" "RMS     amplitude")
rr=$(value "$rendered" "RMS     amplitude")
hf=$(value "$heard" "Rough   frequency")
rf=$(value "$rendered" "Rough   frequency")
echo "heard: RMS $hr, frequency $hf; rendered: RMS $rr, frequency $rf"
awk -v hr="$hr" -v rr="$rr" -v hf="$hf" -v rf="$rf" 'BEGIN {
  ok = hr > 0.5 * rr && hr < 1.5 * rr && hf > 0.85 * rf && hf < 1.15 * rf
  exit ok ? 0 : 1
}'
