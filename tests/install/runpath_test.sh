#!/bin/sh
# The program folder's executables and libraries look for their libraries beside themselves
# (or in the install's own folder) and nowhere else: an empty entry in a run path means
# the current directory, where anyone may have left a library of the same name.
# usage: runpath_test.sh FILE...
status=0
for f in "$@"; do
  path=$(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
  [ -n "$path" ] || continue
  bad=$(printf '%s\n' "$path" | tr ':' '\n' | grep -v '^\$ORIGIN\(/.*\)\{0,1\}$' | head -1)
  case $path in
    :*|*:|*::*) bad=empty ;;
  esac
  if [ -n "$bad" ]; then
    echo "$f: run path '$path' reaches beyond the program's folders"
    status=1
  fi
done
exit $status
