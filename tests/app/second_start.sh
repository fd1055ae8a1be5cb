#!/bin/sh
# A second start while another copy holds the lock but does not answer on its raise
# channel (it hangs, or is still starting) ends with status 0 after a few seconds and says
# why nothing came to the front. (desktop_test.second_start covers the copy that answers.)
# usage: second_start.sh TOLVAR_EXECUTABLE
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_RUNTIME_DIR="$dir" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
# flock(1) takes the same kind of lock the program takes, as a first copy would.
flock -n "$dir/EX_Mutex" sh -c 'timeout 10 "$1" >"$2/out" 2>&1; echo $? >"$2/rc"' sh "$1" "$dir"
rc=$(cat "$dir/rc")
if [ "$rc" != 0 ] || ! grep -q "already running, but its windows could not be raised" "$dir/out"; then
  echo "second start: status $rc, output:"; cat "$dir/out"
  exit 1
fi
echo "second start ended with its reason"
