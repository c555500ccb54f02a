#!/usr/bin/env bash
# Kelpod behind a real LinFBB: the fbb package's own daemon, a throw-away
# configuration, kelpod-fbb as the PG program "97", and a telnet user who
# types the requests. What the user receives must be, byte for byte, the
# reply file that kelpod writes for the same request run directly.
#   fbb_test.sh <kelpod> <source-dir> <build-dir>
# The daemon listens on 127.0.0.1 inside a network namespace of its own
# (unshare -n), so nothing outside this test can reach it.
set -u
program=$1
source_dir=$2
build_dir=$3
adapter=$build_dir/adapters/fbb/kelpod-fbb
port=6300

source "$(dirname "$0")/fbb_lib.bash"
[ -x "$adapter" ] || { echo "FAIL: no adapter at $adapter"; exit 1; }
fbb_namespace "$0" "$@"
t_start=$(now)

fbb_scratch

# --- Two identical working directories: one behind the BBS, one for the
# direct runs. The trailer gains a line with FBB's variable marks, which
# the adapter must double for them to reach the user as typed.
fbb_working_dirs 'Sent as typed: $W, %%W, $$ and 100%% -- no BBS variables.\r\n'

# The help file breaks for the last request: the sysop appends a text with
# Unix line ends, which reads as one line longer than a text may be. The
# reply file then holds the help lines before it, and the failure is
# trapped: the user gets the one line that says the server is not available,
# never the help cut short.
break_help() {
  local dir=$1
  { printf 'Added later:\n'; head -c 40000 /dev/zero | tr '\0' 'x'; printf '\n'; } \
    >> "$dir/P97/KELPOD.REP"
}

# The requests: what the user types, and the same request as arguments.
typed=("97 97.119" "97 S" "97 A 1" "97 ?" "97 I" "97 H" "97 97.119 b 3")
direct_args=("*97.119" "*S" "*A 1" "*?" "*I" "*H" "")
# The last: a paragraph in words the shell leaves alone (brackets would be a
# syntax error in FBB's sh -c), answered as kelpod-session answers
# 97.119(b)(3), without its greeting, prompts and farewell.
paragraph=6

# --- Direct runs.
for i in "${!typed[@]}"; do
  [ "$i" -eq 5 ] && break_help "$work/direct"
  if [ "$i" -eq "$paragraph" ]; then
    printf '97.119(b)(3)\rB\r' | "$build_dir/adapters/session/kelpod-session" -c N0CALL \
      -d "$work/direct" -k "$program" -e crlf -x paging -l /dev/null |
      sed '1,2d' | head -n -2 > "$work/expected$i"
    continue
  fi
  read -r -a words <<< "${direct_args[$i]}"
  (cd "$work/direct" && "$program" @N0CALL "${words[@]}" > "$work/direct.console$i")
  if [ -f "$work/direct/N0CALL.OUT" ]; then
    mv "$work/direct/N0CALL.OUT" "$work/expected$i"
  else
    : > "$work/expected$i"
  fi
done
[ -s "$work/direct/ERROR.LOG" ] || fail "direct: the broken help file left no ERROR.LOG record"
[ -s "$work/expected5" ] || fail "direct: the broken help file left no reply to withhold"
printf 'Sorry, the Part 97 server is not available just now.\r\n' > "$work/expected5"

# --- A throw-away FBB with the adapter as its PG program "97".
fbb=$work/fbb
fbb_make "$fbb" "$port"
ln -s "$adapter" "$fbb/pg/97"
export FBBCONF=$fbb/fbb.conf
export KELPOD_FBB_CONF=$work/adapter.conf

t0=$(now)
fbb_start "$work" "$port"
t_up=$(since "$t0")

# --- The telnet user. Everything received goes to the transcript; after
# each line sent, the test waits for the next prompt.
transcript=$work/transcript
fbb_connect 3 "$transcript" "$port"
size() { fbb_size "$transcript"; }
t0=$(now)
fbb_login 3 "$transcript" n0call-7
prompt=$fbb_prompt
t_login=$(since "$t0")

t0=$(now)
starts=()
ends=()
for i in "${!typed[@]}"; do
  [ "$i" -eq 5 ] && break_help "$work/bbs"
  starts[i]=$(size)
  printf '%s\r' "${typed[$i]}" >&3
  if ! fbb_wait_prompts "$transcript" $((i + 2)); then
    fail "'${typed[$i]}': no prompt came back"; cat -A "$transcript" | tail -20; break
  fi
  ends[i]=$(( $(size) - ${#prompt} - 2 ))
done
t_requests=$(since "$t0")
printf 'B\r' >&3
for _ in $(seq 100); do grep -aq 'welcome back' "$transcript" && break; sleep 0.01; done
exec 3>&-
fbb_stop   # its log is complete once it has ended

# --- What the user received, request by request, against the reply files.
for i in "${!typed[@]}"; do
  [ -n "${ends[i]:-}" ] || continue
  tail -c +$((starts[i] + 1)) "$transcript" | head -c $((ends[i] - starts[i])) > "$work/received$i"
  if cmp -s "$work/expected$i" "$work/received$i"; then
    echo "ok   '${typed[$i]}': $(wc -c < "$work/received$i") bytes as kelpod wrote them"
  else
    fail "'${typed[$i]}': the user received other bytes than the reply file"
    diff <(cat -A "$work/expected$i") <(cat -A "$work/received$i") | head -20
  fi
done
[ -s "$work/expected0" ] || fail "97.119: the direct run wrote no reply"
grep -aq '^97.119 Station identification' "$work/received0" || fail "97.119: not the section"
grep -aqF 'Sent as typed: $W, %W, $$ and 100%' "$work/received0" ||
  fail "97.119: the trailer's \$ and % did not arrive as typed"
grep -aq 'For operating instructions use the command 97 ?' "$work/received4" ||
  fail "I: not the information notice"
grep -aq '^(3) By a RTTY emission' "$work/received$paragraph" ||
  fail "97 97.119 b 3: not the paragraph 97.119(b)(3)"

# The trapped failure: the same log record as the direct run, its screen
# report in the sysop's log (never to the user), and no reply file left.
if cmp -s "$work/direct/ERROR.LOG" "$work/bbs/ERROR.LOG"; then
  echo "ok   'H' with a broken help file: the same ERROR.LOG record"
else
  fail "'H' with a broken help file: ERROR.LOG differs from the direct run's"
  diff <(cat -A "$work/direct/ERROR.LOG") <(cat -A "$work/bbs/ERROR.LOG" 2>&1) | head
fi
grep -aq 'Execution Error # 5  Illegal function call' "$work/bbs/kelpod-fbb.log" ||
  fail "the screen report is not in the sysop's log"
grep -aq 'Execution Error' "$transcript" && fail "the screen report reached the user"
grep -aq '^....-..-.. ..:..:.. \[[0-9]*\] N0CALL "97.119" exit 0 [0-9]* ms$' "$work/bbs/kelpod-fbb.log" ||
  fail "the sysop's log does not name the request"
ls "$work/bbs"/*.OUT >/dev/null 2>&1 && fail "a reply file was left behind"
fbb_served_as_owner kelpod-fbb.log
grep -a 'command = {' "$work/daemon.log" | grep -q '/97 N0CALL-7 0 ' ||
  fail "FBB did not run the PG program as expected"

echo "timings: daemon set up and listening $t_up s, login $t_login s," \
  "${#typed[@]} requests $t_requests s, total $(since "$t_start") s"
if [ "$failures" -ne 0 ]; then
  echo "--- daemon log"; tail -20 "$work/daemon.log"
  echo "$failures failed"
  exit 1
fi
echo "all passed"
