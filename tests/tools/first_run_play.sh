#!/bin/sh
# A newcomer's first start on a copy of the program folder (tools/first-run.sh: the demo
# music folders imported into its library, settings saved by SIGTERM), then tolvar-play on
# what that start imported: it lists the imported sets and plays one, found where the
# program finds it (the library's sources, relative to the program folder).
# usage: first_run_play.sh SOURCE_DIR PROGRAM_FOLDER
set -u
src=$1 program=$2
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
prog=$base/prog
mkdir -p "$prog" "$base/run" "$base/home"
chmod 700 "$base/run"
# The executables find their program folder from their own path: copies, not links.
cp "$program/tolvar" "$program/tolvar-play" "$prog/"
for f in libsoundengine.so tolvar-render gamedb.txt tm1.lst lists roms theme themekit; do
  ln -s "$program/$f" "$prog/$f"
done
unset TOLVAR_GAMEDB TOLVAR_LIBRARY
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=$base/run \
  XDG_CONFIG_HOME=$base/home XDG_DATA_HOME=$base/home
sh_status=0
bash "$src/tools/first-run.sh" "$prog" || exit 1
list=$("$prog/tolvar-play" --list 2>&1) || { echo "--list failed: $list"; exit 1; }
echo "$list" | grep -q "^lantern_festival " || { echo "the imported set is not listed:"; echo "$list"; exit 1; }
# From another current folder: the set's place is relative to the program folder.
cd "$base" || exit 1
out=$("$prog/tolvar-play" --wav "$base/lantern.wav" --seconds 2 lantern_festival 2>&1) || sh_status=$?
echo "$out"
[ "$sh_status" = 0 ] || { echo "tolvar-play lantern_festival: status $sh_status"; exit 1; }
size=$(stat -c %s "$base/lantern.wav")
[ "$size" -eq $((44 + 2 * 44100 * 4)) ] || { echo "lantern.wav holds $size bytes"; exit 1; }
echo "tolvar-play played the set the first start imported"
