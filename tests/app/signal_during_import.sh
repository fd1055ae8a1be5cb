#!/bin/sh
# SIGTERM while the start-up import of a large new collection runs ends the real program
# through its closing steps: status 0 within a few seconds, the import stopped, and the
# library left whole (nothing half written stays, and a signature is only there with the
# database it signs). Before, the import wrote every file on its own to the disk and heard
# no stop until it was done, so the end waited for it.
# usage: signal_during_import.sh TOLVAR_EXECUTABLE PROGRAM_FOLDER COLLECTION_GENERATOR
set -u
exe=$1 program=$2 gen=$3
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
unset TOLVAR_GAMEDB
dir="$base/term"
mkdir -p "$dir/prog/roms" "$dir/run" "$dir/home"
chmod 700 "$dir/run"
cp "$exe" "$dir/prog/tolvar"
ln -s "$program/libsoundengine.so" "$program/tolvar-render" "$dir/prog/"
cp "$program/gamedb.txt" "$program/tm1.lst" "$dir/prog/"
printf 'LANGUAGE:=EN\r\n' >"$dir/prog/tolvar.ini"
"$gen" "$dir/prog/roms/Collection" sets 8000 1 >/dev/null || { echo "the collection was not made"; exit 1; }
LD_LIBRARY_PATH="$dir/prog" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home" XDG_DATA_HOME="$dir/home" \
  TOLVAR_LIBRARY="$dir/prog/library" TOLVAR_REPORT_START=1 "$dir/prog/tolvar" >"$dir/out" 2>&1 &
pid=$!
# The import starts once the catalogue is ready.
n=0
while ! grep -q "catalogue ready" "$dir/out" && [ $n -lt 200 ]; do sleep 0.05; n=$((n + 1)); done
failed=0
if grep -q "start import done" "$dir/out"; then echo "the import was over before the signal (a faster machine?)"; fi
kill -s TERM "$pid"
n=0
while kill -0 "$pid" 2>/dev/null && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
if kill -0 "$pid" 2>/dev/null; then
  echo "still running 5 s after SIGTERM"; kill -s KILL "$pid"; wait "$pid"; exit 1
fi
echo "ended $((n / 10)).$((n % 10)) s after SIGTERM"
wait "$pid"
rc=$?
if [ "$rc" != 0 ]; then echo "status $rc"; cat "$dir/out"; failed=1; fi
left=$(find "$dir/prog/library" -name '*.tmp' 2>/dev/null)
if [ -n "$left" ]; then echo "half-written files were left:"; echo "$left"; failed=1; fi
if [ -e "$dir/prog/library/inputs.sig" ] && [ ! -e "$dir/prog/library/gamedb.txt" ]; then
  echo "a signature without its database"; failed=1
fi
if ! grep -q "MAIN_X:=" "$dir/prog/tolvar.ini"; then echo "tolvar.ini was not written"; failed=1; fi
[ $failed = 0 ] && echo "SIGTERM during the import ended the program and left the library whole"
exit $failed
