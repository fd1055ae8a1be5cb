#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks the desktop entry and the AppStream
# metadata, then starts the installed program from another folder with a scratch home
# under a private X server: it opens, loads a demo game with the keys a person would
# press, plays it in the render worker beside the installed engine library, and keeps its
# settings and library in the user's folders, writing nothing into the prefix.
# usage: install_test.sh BUILD_DIR   (run under xvfb-run -a)
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/tolvar-install-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out" ] && { echo "--- program output:"; cat "$work/out"; }; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

for f in bin/tolvar bin/tolvar-play bin/tolvar-check bin/tolvar-import lib/tolvar/libsoundengine.so \
         lib/tolvar/tolvar-render lib/tolvar/gamedb.txt lib/tolvar/tm1.lst lib/tolvar/roms/nesdemo.zip \
         lib/tolvar/lists/en lib/tolvar/theme/Midnight/colors.ini lib/tolvar/themekit/colors.ini; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tolvar.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # PNG width and height: big-endian words at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
desktop-file-validate "$prefix/share/applications/tolvar.desktop" || fail "desktop-file-validate"
grep -q '^Exec=tolvar %F$' "$prefix/share/applications/tolvar.desktop" || fail "the desktop entry takes no files"
# The MIME types: the installed package builds a database (as a package's trigger would) that
# knows every type the desktop entry names, beside the system's own.
mime=$work/mime
mkdir -p "$mime/packages"
cp "$prefix/share/mime/packages/tolvar.xml" "$mime/packages/" || fail "the MIME types are not installed"
update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database refused tolvar.xml"
for type in $(sed -n 's/^MimeType=//p' "$prefix/share/applications/tolvar.desktop" | tr ';' ' '); do
  [ -f "$mime/$type.xml" ] || [ -n "$(grep -l "type=\"$type\"" /usr/share/mime/packages/*.xml)" ] \
    || fail "no MIME type $type"
done
# A file manager tells an NSF by that database; its name and first bytes agree here.
nsf="$prefix/lib/tolvar/roms/My Music/ファミコン/Hoshi no Carnival.nsf"
if command -v gio >/dev/null; then
  got=$(XDG_DATA_DIRS="$work:/usr/share" XDG_DATA_HOME="$work/none" gio info -a standard::content-type "$nsf" |
    sed -n 's/.*content-type: //p')
  [ "$got" = audio/x-nsf ] || fail "the installed types call an NSF file ${got:-nothing}"
fi
appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
grep -q '<launchable type="desktop-id">tolvar.desktop</launchable>' "$prefix"/share/metainfo/*.metainfo.xml \
  || fail "the metainfo does not launch tolvar.desktop"

# A fresh user: nothing configured, started from an unrelated folder.
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
unset XDG_CONFIG_HOME XDG_DATA_HOME TOLVAR_GAMEDB TOLVAR_LIBRARY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" -m 700 "$work/elsewhere"
cd "$work/elsewhere"

"$prefix/bin/tolvar-play" --wav "$work/song.wav" --seconds 1 nesdemo 1 >/dev/null 2>&1 || fail "installed tolvar-play"
[ "$(stat -c %s "$work/song.wav")" -gt 100000 ] || fail "installed tolvar-play wrote no sound"

"$prefix/bin/tolvar" >"$work/out" 2>&1 &
pid=$!
win=
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --pid "$pid" --name "^Tolvar" 2>/dev/null | head -1) && [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the installed program ended at start"
  sleep 0.1
done
[ -n "$win" ] || fail "no main window"
sleep 1

worker_ticks() { # nanoseconds on a CPU of the program's render workers, 0 when none runs
  # (nanoseconds, not clock ticks: a few seconds of light music cost the worker less than
  # one 10 ms tick)
  local total=0 p
  for p in $(pgrep -P "$pid" -x tolvar-render || true); do
    total=$((total + $(awk '{print $1}' "/proc/$p/schedstat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# Ctrl+O opens the Load File window on the first game; Return loads it and it plays.
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers ctrl+o
for _ in $(seq 50); do
  xdotool search --onlyvisible --pid "$pid" --name "^Load Rom" >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --onlyvisible --pid "$pid" --name "^Load Rom" >/dev/null 2>&1 || fail "Ctrl+O opened no Load File window"
sleep 0.5
xdotool key --clearmodifiers Return
sleep 1
before=$(worker_ticks)
sleep 3
after=$(worker_ticks)
[ "$after" -gt "$before" ] || fail "the render worker did no work after the load ($before -> $after ns)"

xdotool key --window "$win" ctrl+q 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "Ctrl+Q did not end the program"; fi
wait "$pid" || fail "the program ended with status $?"
pid=

ini=$HOME/.config/tolvar/tolvar.ini
[ -f "$ini" ] || fail "no settings in $ini"
grep -q "^ROM_PATH:=$prefix/lib/tolvar/roms" "$ini" || fail "the demo sets are not the default ROM folder: $(grep ROM_PATH "$ini")"
grep -q "^WAV_PATH:=$HOME/.local/share/tolvar/waves" "$ini" || fail "the WAV folder is not the user's: $(grep WAV_PATH "$ini")"
[ -f "$HOME/.local/share/tolvar/library/gamedb.txt" ] || fail "the music import wrote no library in the user's folder"
written=$(find "$prefix" -newer "$work/install.log" ! -type d)
[ -z "$written" ] || fail "the program wrote into the installed copy: $written"
echo "installed program opened, played and kept its files in the user's folders"
