#!/usr/bin/env bash
# cmake --install puts kelpod-session beside kelpod, with its man page, and
# the installed session finds the installed kelpod on its own.
#   bash session_install.sh <kelpod> <source-dir> <build-dir>
set -euo pipefail
build=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kelpod bin/kelpod-session share/man/man1/kelpod-session.1; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -ww -z "$prefix/share/man/man1/kelpod-session.1" 2>&1)
  [ -z "$warnings" ] || { echo "man page: $warnings"; exit 1; }
fi
# no -k: the kelpod beside it answers (the information notice needs no files)
work=$prefix/work
mkdir "$work"
printf 'P97/\r\nPART97.TXT\r\n' > "$work/KELPOD.CFG"
source "$(dirname "$0")/service_user.bash"
chmod 755 "$prefix"
service_reaches "$prefix/bin/kelpod"
service_dir "$work"
out=$(printf 'I\rB\r' | "$prefix/bin/kelpod-session" -c N0CALL -d "$work" | tr '\r' '\n')
grep -q '^For operating instructions use the command 97 ?$' <<<"$out" || {
  echo "the installed session gave: $out"
  exit 1
}
echo "installed and answering"
