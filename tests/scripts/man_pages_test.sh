#!/usr/bin/env bash
# Every manual page that the install puts in man1 and man5 is clean under
# `mandoc -T lint` (warnings and worse, a missing or unreadable date among
# them) and `groff -ww`.
#   bash man_pages_test.sh <kelpod> <source-dir> <build-dir>
set -euo pipefail
build=$3
for tool in mandoc groff; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed"; exit 77; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
pages=("$prefix"/share/man/man1/*.1 "$prefix"/share/man/man5/*.5)
[ -e "${pages[0]}" ] || { echo "no manual pages installed"; exit 1; }
faults=0
for page in "${pages[@]}"; do
  report=$(mandoc -T lint -W warning "$page" 2>&1; groff -ww -z -man "$page" 2>&1)
  if [ -n "$report" ]; then
    printf '%s\n' "${report//$prefix\/share\/man\//}"
    faults=$((faults + 1))
  fi
done
[ "$faults" -eq 0 ] || exit 1
echo "${#pages[@]} pages clean"
