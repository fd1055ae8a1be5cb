#!/bin/sh
# SIGTERM, SIGINT and SIGHUP end the real program as closing its window does: status 0
# within a few seconds, and tolvar.ini written by the closing steps. When the settings
# cannot be saved, a signal still ends the program, with the reason on stderr (nobody may
# be there to answer a message box).
# usage: signal_exit.sh TOLVAR_EXECUTABLE PROGRAM_FOLDER
set -u
exe=$1 program=$2
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
unset TOLVAR_GAMEDB
failed=0
# run_case NAME SIGNAL SAVES: SAVES is "yes" when tolvar.ini can be written.
run_case() {
  name=$1 sig=$2 saves=$3
  # A copy of the program folder of its own: the program keeps tolvar.ini beside itself.
  dir="$base/$sig-$saves"
  mkdir -p "$dir/prog/roms" "$dir/run" "$dir/home"
  chmod 700 "$dir/run"
  cp "$exe" "$dir/prog/tolvar"
  ln -s "$program/libsoundengine.so" "$program/tolvar-render" "$dir/prog/"
  cp "$program/gamedb.txt" "$program/tm1.lst" "$dir/prog/"
  for f in "$program"/roms/*; do [ -f "$f" ] && ln -s "$f" "$dir/prog/roms/"; done
  printf 'LANGUAGE:=EN\r\n' >"$dir/prog/tolvar.ini"
  # A folder where the save writes its temporary file fails the save, even for root.
  [ "$saves" = yes ] || mkdir "$dir/prog/tolvar.ini.tmp"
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
    echo "$name: still running after 5 s"; kill -s KILL "$pid"; failed=1; return
  fi
  wait "$pid"
  rc=$?
  if [ "$rc" != 0 ]; then echo "$name: status $rc"; failed=1; fi
  if [ "$saves" = yes ]; then
    if ! grep -q "MAIN_X:=" "$dir/prog/tolvar.ini"; then echo "$name: tolvar.ini was not written"; failed=1; fi
    [ -s "$dir/out" ] && { echo "$name output:"; cat "$dir/out"; }
  elif ! grep -q "Cannot save the settings" "$dir/out"; then
    echo "$name: the reason the save failed was not on stderr:"; cat "$dir/out"; failed=1
  fi
  if [ -e "$dir/run/EX_Mutex.raise" ]; then echo "$name: the raise channel was left behind"; failed=1; fi
}
for sig in TERM INT HUP; do run_case "SIG$sig" "$sig" yes; done
run_case "SIGTERM, settings unwritable" TERM no
[ $failed = 0 ] && echo "every signal ended the program through its closing steps"
exit $failed
