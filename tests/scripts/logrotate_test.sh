#!/usr/bin/env bash
# The package's rotation of ERROR.LOG loses no record while runs are
# failing: four loops of failing kelpod runs append records while logrotate,
# with the package's own ERROR.LOG stanza, rotates the log again and again.
# Afterwards every run has ended with status 0, and the log and its rotated
# copies hold exactly one whole record per run, none split.
#   bash logrotate_test.sh <kelpod> <source-dir> <build-dir>
set -euo pipefail
source "$(dirname "$0")/logrotate_lib.bash"
kelpod=$(realpath "$1") source=$(realpath "$2") build=$(realpath "$3")
logcut=$build/tools/logcut/kelpod-logcut
command -v logrotate >/dev/null 2>&1 || { echo "logrotate is not installed"; exit 77; }
[ -x "$logcut" ] || { echo "not built: $logcut"; exit 1; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/run"
# A data directory that does not exist: every help request fails (76).
printf 'NOPE/\r\nPART97.TXT\r\n' > "$work/run/KELPOD.CFG"

# The shipped stanza, aimed at this directory and this build, kept apart
# from the system: no su (the files here are the test's own), more copies.
awk '/^\/var\/lib\/kelpod\/ERROR.LOG \{/,/^\}/' "$source/debian/kelpod.logrotate" |
  sed -e "s|/var/lib/kelpod/|$work/run/|" -e "s|/usr/bin/kelpod-logcut|$logcut|g" \
      -e '/^[[:space:]]*su /d' -e 's/^\([[:space:]]*\)rotate [0-9]*/\1rotate 10000/' \
  > "$work/logrotate.conf"
grep -q "kelpod-logcut" "$work/logrotate.conf" || { echo "no ERROR.LOG stanza"; exit 1; }

# What kelpod-logcut refuses or skips: a missing log is nothing to rotate;
# a log that is another user's link (which could aim the emptying at any
# file) is left alone, and so is its target (as root, who can give a link
# away).
"$logcut" "$work/run/ERROR.LOG" "$work/cut" || { echo "missing log: status $?"; exit 1; }
[ ! -e "$work/cut" ] || { echo "missing log: $work/cut made"; exit 1; }
if [ "$(id -u)" -eq 0 ]; then
  printf 'keep\r\n' > "$work/target"
  ln -s "$work/target" "$work/run/ERROR.LOG"
  chown -h 65534:65534 "$work/run/ERROR.LOG"
  if "$logcut" "$work/run/ERROR.LOG" "$work/cut" 2>/dev/null; then echo "link: cut"; exit 1; fi
  [ "$(cat "$work/target")" = $'keep\r' ] || { echo "link: target changed"; exit 1; }
  rm "$work/run/ERROR.LOG"
fi

loops=4 runs=250
for loop in $(seq 1 $loops); do
  (
    cd "$work/run"
    for _ in $(seq 1 $runs); do
      status=0
      "$kelpod" "@N0CALL$loop" '*?' >/dev/null 2>&1 || status=$?
      echo "$status" >> "$work/status.$loop"
    done
  ) &
done
rotate_while_running "$work/logrotate.conf" "$work/state"

failed=$(cat "$work"/status.* | grep -vcx 0 || true)
[ "$failed" -eq 0 ] || { echo "$failed runs did not end with status 0"; exit 1; }

record=$(printf '*** Kelpod *** Execution error # 76\r\n\r\n\r\nLast file opened NOPE/KELPOD.TRL\r\n%s\r\n' \
  "------------------------------------------------------------------" | od -v -An -tx1 | tr -d ' \n')
total=0
for file in "$work/run"/ERROR.LOG*; do
  case $file in *.gz) content=$(gzip -dc "$file" | od -v -An -tx1 | tr -d ' \n') ;;
                *) content=$(od -v -An -tx1 < "$file" | tr -d ' \n') ;; esac
  # whole records only: nothing left once every record is taken out
  rest=${content//$record/}
  [ -z "$rest" ] || { echo "$(basename "$file") holds more than whole records"; exit 1; }
  total=$((total + ${#content} / ${#record}))
done
expected=$((loops * runs))
[ "$total" -eq "$expected" ] || { echo "$total records for $expected failed runs"; exit 1; }
echo "$expected records kept over $rotations rotations"
