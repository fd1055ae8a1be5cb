#!/bin/sh
# SIGTERM, SIGINT and SIGHUP end the real program as closing its window does: status 0
# within a few seconds, and tolvar.ini written by the closing steps.
# usage: signal_exit.sh TOLVAR_EXECUTABLE PROGRAM_FOLDER
set -u
exe=$1 program=$2
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
unset TOLVAR_GAMEDB
failed=0
for sig in TERM INT HUP; do
  # A copy of the program folder of its own: the program keeps tolvar.ini beside itself.
  dir="$base/$sig"
  mkdir -p "$dir/prog/roms" "$dir/run" "$dir/home"
  chmod 700 "$dir/run"
  cp "$exe" "$dir/prog/tolvar"
  ln -s "$program/libsoundengine.so" "$program/tolvar-render" "$dir/prog/"
  cp "$program/gamedb.txt" "$program/tm1.lst" "$dir/prog/"
  for f in "$program"/roms/*; do [ -f "$f" ] && ln -s "$f" "$dir/prog/roms/"; done
  printf 'LANGUAGE:=EN\r\n' >"$dir/prog/tolvar.ini"
  LD_LIBRARY_PATH="$dir/prog" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home" XDG_DATA_HOME="$dir/home" \
    TOLVAR_LIBRARY="$dir/prog/library" "$dir/prog/tolvar" >"$dir/out" 2>&1 &
  pid=$!
  # The raise channel is made after the handlers: once it is there, the program listens.
  n=0
  while [ ! -S "$dir/run/EX_Mutex.raise" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
  sleep 0.5
  kill -s "$sig" "$pid"
  n=0
  while kill -0 "$pid" 2>/dev/null && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    echo "SIG$sig: still running after 5 s"; kill -s KILL "$pid"; failed=1; continue
  fi
  wait "$pid"
  rc=$?
  if [ "$rc" != 0 ]; then echo "SIG$sig: status $rc"; failed=1; fi
  if ! grep -q "MAIN_X:=" "$dir/prog/tolvar.ini"; then echo "SIG$sig: tolvar.ini was not written"; failed=1; fi
  if [ -e "$dir/run/EX_Mutex.raise" ]; then echo "SIG$sig: the raise channel was left behind"; failed=1; fi
  [ -s "$dir/out" ] && { echo "SIG$sig output:"; cat "$dir/out"; }
done
[ $failed = 0 ] && echo "every signal ended the program through its closing steps"
exit $failed
