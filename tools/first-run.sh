#!/usr/bin/env bash
# Starts the program once on a program folder, as a newcomer's first start does: it
# imports the demo music folders into the folder's library and writes tolvar.ini. Once the
# import is written, SIGTERM ends it through its closing steps (settings saved), and the
# script checks that it did. Needs a display (tools/with-xvfb.sh, or QT_QPA_PLATFORM).
# usage: tools/first-run.sh PROGRAM_FOLDER
set -euo pipefail
program=${1:?usage: tools/first-run.sh PROGRAM_FOLDER}
program=${program%/}
library=${TOLVAR_LIBRARY:-$program/library}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$program/tolvar" >"$out" 2>&1 &
pid=$!
# The import renames finished files into place; its signature (inputs.sig) comes last.
n=0
while [ ! -s "$library/inputs.sig" ] && [ $n -lt 600 ]; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
  n=$((n + 1))
done
sleep 1
status=0
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || status=$?
  echo "first-run: the program ended by itself (status $status):" >&2
  cat "$out" >&2
  exit 1
fi
kill -TERM "$pid"
n=0
while kill -0 "$pid" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
if kill -0 "$pid" 2>/dev/null; then
  echo "first-run: the program was still running 10 s after SIGTERM" >&2
  kill -KILL "$pid"
  exit 1
fi
wait "$pid" || status=$?
fail=0
[ "$status" = 0 ] || { echo "first-run: the program ended with status $status" >&2; fail=1; }
[ -s "$library/gamedb.txt" ] || { echo "first-run: no library was imported into $library" >&2; fail=1; }
settings=$program/tolvar.ini
[ -n "${XDG_CONFIG_HOME:-}" ] && [ ! -e "$settings" ] && settings=$XDG_CONFIG_HOME/tolvar/tolvar.ini
grep -q "MAIN_X:=" "$settings" 2>/dev/null || { echo "first-run: $settings was not written" >&2; fail=1; }
if [ $fail != 0 ]; then cat "$out" >&2; exit 1; fi
echo "first run on $program: $(grep -vc "^#" "$library/sources.txt") imported sets, settings saved"
