#!/usr/bin/env bash
# The program on a real terminal (tmux, 80 by 25): where the failure report
# stands, and where the cursor is left, read off the screen itself.
#   terminal_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
command -v tmux >/dev/null || { echo "tmux is not installed; skipped"; exit 77; }

work=$(mktemp -d)
# one tmux server per run, each on its own socket
runs=0
socket=""
trap '[ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0

# Runs `setup; kelpod args...` in a fresh 80x25 pane in a copy of the
# sample directory, waits for it to end, and leaves the screen in
# $work/screen and the cursor (row,column from 1) in $work/cursor.
run_on_screen() {
  local setup=$1; shift
  rm -rf "$work/dir" && cp -R "$source_dir/sample" "$work/dir"
  local args=""
  for a in "$@"; do args+=" '$a'"; done
  [ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null
  runs=$((runs + 1))
  socket="kelpod-test-$$-$runs"
  rm -f "$work/status"
  tmux -L "$socket" new-session -d -s t -x 80 -y 25 \
    "cd '$work/dir'; stty -echo; $setup; '$program'$args; echo \$? > '$work/status'; sleep 60"
  for _ in $(seq 400); do [ -s "$work/status" ] && break; sleep 0.05; done
  sleep 0.5
  tmux -L "$socket" capture-pane -p -t t > "$work/screen"
  tmux -L "$socket" display -p -t t '#{cursor_y},#{cursor_x}' |
    awk -F, '{ print $1 + 1 "," $2 + 1 }' > "$work/cursor"
  cp "$work/status" "$work/status.seen" 2>/dev/null || echo "none" > "$work/status.seen"
}

expect() {  # name, what, got
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

screen_row() { sed -n "${1}p" "$work/screen" | sed 's/ *$//'; }

# A failure under the trap: the report alone on a cleared screen at row 12,
# column 12, and the cursor back where the run found it.
run_on_screen "printf 'hello'" '@ABC*S'
expect "trap: report at row 12, column 12" \
  "           Execution Error # 64  Bad file name" "$(screen_row 12)"
expect "trap: nothing else on the screen" "1" "$(grep -c . "$work/screen")"
expect "trap: cursor put back" "1,6" "$(cat "$work/cursor")"
expect "trap: exit status" "0" "$(cat "$work/status.seen")"

# A cursor found on row 24 is put back on row 25.
run_on_screen "printf '%.0s\n' \$(seq 23); printf 'abc'" '@N0CALL' '*X'
expect "row 24: cursor put back on row 25" "25,4" "$(cat "$work/cursor")"

# A cursor on row 25 reads as row 24: the screen's rows 1 to 24 go up by
# one before the report clears it, and the cursor goes back to row 25.
run_on_screen "printf '%.0s\n' \$(seq 24); printf 'xy'" '@ABC*S'
expect "row 25: report at row 12" \
  "           Execution Error # 64  Bad file name" "$(screen_row 12)"
expect "row 25: cursor put back on row 25" "25,3" "$(cat "$work/cursor")"

# The information notice leaves the cursor where the run left it.
run_on_screen "printf '%.0s\n' \$(seq 4); printf 'abcdef'" '@N0CALL' '*I'
expect "notice: cursor stays" "5,7" "$(cat "$work/cursor")"

# The setup message, after the bell, where the cursor stood.
run_on_screen "rm KELPOD.CFG; printf 'hi'" '@N0CALL' '*S'
expect "setup message on the screen" \
  "hi*** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ?" \
  "$(screen_row 1)"
expect "setup message: cursor on the next row" "2,1" "$(cat "$work/cursor")"

# From row 25 the setup message goes to row 24, once rows 1 to 24 have gone
# up; its line break takes it up to row 23, and row 25 keeps what it held.
run_on_screen "rm KELPOD.CFG; printf '%.0s\n' \$(seq 24); printf 'xy'" '@N0CALL' '*S'
expect "row 25: setup message on row 24, then up one" \
  "  *** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ?" \
  "$(screen_row 23)"
expect "row 25: row 25 untouched" "xy" "$(screen_row 25)"
expect "row 25: setup message: cursor on row 24" "24,1" "$(cat "$work/cursor")"

[ "$failures" -eq 0 ]
