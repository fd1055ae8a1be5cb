#!/bin/sh
# A second start while another copy holds the lock but does not answer on its raise
# channel (it hangs, or is still starting) ends with status 0 after a few seconds and says
# why nothing came to the front; given files, it says they could not be handed over.
# (desktop_test covers the copy that answers, with files too.)
# usage: second_start.sh TOLVAR_EXECUTABLE
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_RUNTIME_DIR="$dir" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
failed=0
# run_case EXPECTED_WORDS ARGUMENTS...
run_case() {
  words=$1
  shift
  # flock(1) takes the same kind of lock the program takes, as a first copy would.
  flock -n "$dir/EX_Mutex" sh -c 'exe=$1 out=$2; shift 2; timeout 10 "$exe" "$@" >"$out/out" 2>&1; echo $? >"$out/rc"' \
    sh "$exe" "$dir" "$@"
  rc=$(cat "$dir/rc")
  if [ "$rc" != 0 ] || ! grep -q "$words" "$dir/out"; then
    echo "second start $*: status $rc, output:"; cat "$dir/out"
    failed=1
  fi
}
exe=$1
run_case "already running, but its windows could not be raised"
run_case "already running, but it could not be given the files" song.nsf "/music/a folder"
[ $failed = 0 ] && echo "second start ended with its reason"
exit $failed
