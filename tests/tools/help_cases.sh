#!/bin/sh
# An executable's command line: --help prints its usage on stdout with status 0; an option
# it does not know prints the usage on stderr with status 2. Neither does anything else
# (no folder or file named after the option appears).
# usage: help_cases.sh EXECUTABLE
set -u
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
say() { echo "$(basename "$exe") $*"; failed=1; }

"$exe" --help >out 2>err
rc=$?
[ $rc -eq 0 ] || say "--help: status $rc"
grep -q -i "usage" out || say "--help: no usage on stdout: $(cat out err)"

"$exe" --no-such-option >out 2>err
rc=$?
[ $rc -eq 2 ] || say "--no-such-option: status $rc"
grep -q -i "usage" err || say "--no-such-option: no usage on stderr: $(cat out err)"

left=$(ls -A | grep -v -x -e out -e err)
[ -z "$left" ] && exit $failed
say "left behind: $left"
exit 1
