#!/usr/bin/env bash
# A BBS may start the program with standard output (or input, or error)
# closed. The console's text must then go nowhere, never into a file the run
# has opened in its place.
#   closed_output_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$source_dir/sample/." "$work"
cd "$work"
# The help reply has its reply file open when the read-only trailer stops
# it; the screen report is shown then.
chmod u-w P97/KELPOD.TRL
"$program" @N0CALL '*?' <&- >&- 2>&-
status=$?
failures=0
[ "$status" -eq 0 ] || { echo "FAIL exit status $status"; failures=1; }
if [ ! -f N0CALL.OUT ] || [ -s N0CALL.OUT ]; then
  echo "FAIL the reply file should be there and empty:"; cat -A N0CALL.OUT 2>/dev/null; failures=1
fi
grep -q "Execution error # 75" ERROR.LOG || { echo "FAIL no record in ERROR.LOG"; failures=1; }
[ "$failures" -eq 0 ] && echo "ok   console text goes nowhere when standard output is closed"
exit "$failures"
