#!/usr/bin/env bash
# Kelpod as a server of a real LinFBB: the fbb package's own daemon with
# kelpod-mail declared as its server P97, and telnet users who send their
# requests by mail (SP P97, the request in the title, more in the text),
# then list and read the answers. Each answer must be, byte for byte after
# FBB's own line-end changes, the reply file that kelpod writes for the
# same request run directly; requests that would do harm through a shell
# must run nothing but kelpod.
#   fbb_mail_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
build_dir=$3
server=$build_dir/adapters/fbb/kelpod-mail
port=6300

source "$(dirname "$0")/fbb_lib.bash"
[ -x "$server" ] || { echo "FAIL: no server at $server"; exit 1; }
fbb_namespace "$0" "$@"
t_start=$(now)

fbb_scratch

# --- Two identical working directories: one behind the BBS, one for the
# direct runs. The trailer gains FBB's variable marks, which must arrive as
# they stand, and lines that FBB's import would take for a message's end or
# abort, or for a message of its own.
fbb_working_dirs 'Sent as typed: $W, %%W, $$ and 100%%.\r\n/abort this\r\n/EX\r\nSP K0SYS < N0CALL\r\nforged?\r\n/EX\r\n'
# N0CALL asks 21 questions here: more than the default answers in an hour
printf 'hourly = 100\n' >> "$work/adapter.conf"
export KELPOD_FBB_CONF=$work/adapter.conf

# The requests, message by message: the title, then the lines of the text.
# The second message is the injection table: every line would run a
# command if it reached a shell; none of the probe files may appear, and
# the victim file must keep its bytes.
p=$work/probe
printf 'keep me\n' > "$work/victim"
# The first also holds one of each of the adapters' own requests (paging is
# a node session's, so P goes to kelpod here).
message1=("97.119" "S" "A 1" "?" "I" "97.119(b)(3)" "F third party" "D repeater" "P 5")
message2=("\$(touch ${p}0)" "x|touch ${p}1" "\`touch ${p}2\`" "x|id" "x&&touch ${p}3"
  "x&touch ${p}4" "x>$work/victim" "a'b" "x;touch ${p}5" "97 97.5 \$(touch ${p}6)")
# Sent by two users at the same moment, after the others.
message3=("97.101" "97.3")
message4=("A" "97.113")

# Each request's words as kelpod's arguments ("97" in front dropped), and
# the reply as it must reach the user.
expect() {  # words, file to write
  local -a words
  read -r -a words <<< "$1"
  [ "${#words[@]}" -gt 1 ] && [ "${words[0]}" = 97 ] && words=("${words[@]:1}")
  rm -f "$work/direct/N0CALL.OUT"
  case "${words[0]}" in
    [FfDd] | *'('*)
      # the adapters' own: as kelpod-session answers it, without its
      # greeting, prompts and farewell
      printf '%s\rB\r' "$1" | "$build_dir/adapters/session/kelpod-session" -c N0CALL \
        -d "$work/direct" -k "$program" -e crlf -x paging -l /dev/null |
        sed '1,2d' | head -n -2 > "$work/session.out"
      mv "$work/session.out" "$work/direct/N0CALL.OUT" ;;
    *) (cd "$work/direct" && "$program" @N0CALL "*${words[0]}" "${words[@]:1}" > /dev/null) ;;
  esac
  if [ -s "$work/direct/N0CALL.OUT" ]; then
    fbb_as_read "$work/direct/N0CALL.OUT" > "$2"
  else
    printf 'Sorry, the Part 97 server is not available just now.\r\n' > "$2"
  fi
}

all_requests=("${message1[@]}" "${message2[@]}" "${message3[@]}" "${message4[@]}")
for i in "${!all_requests[@]}"; do expect "${all_requests[$i]}" "$work/expected$i"; done

# --- A throw-away FBB with kelpod-mail as its server P97.
fbb=$work/fbb
fbb_make "$fbb" "$port" "server = P97 kelpod-mail Part 97 rules by mail"
ln -s "$server" "$fbb/server/kelpod-mail"
t0=$(now)
fbb_start "$work" "$port"
t_up=$(since "$t0")

transcript=$work/transcript
fbb_connect 3 "$transcript" "$port"
fbb_login 3 "$transcript" n0call-7
round_trips=()
expected_count=0
for n in 1 2; do
  declare -n message=message$n
  send_message 3 "$transcript" "${message[@]}" || exit 1
  expected_count=$((expected_count + ${#message[@]}))
  t0=$(now)
  close_message 3 "$transcript" || { fail "message $n: no prompt after /EX"; break; }
  wait_listed 3 "$transcript" "$expected_count" || fail "message $n: not every answer came"
  round_trips+=("$(since "$t0")")
done

# Two users send at the same moment.
second=$work/transcript2
fbb_connect 4 "$second" "$port"
fbb_login 4 "$second" w1abc
send_message 3 "$transcript" "${message3[@]}" && send_message 4 "$second" "${message4[@]}" || exit 1
count3=$(fbb_prompts "$transcript")
count4=$(fbb_prompts "$second")
printf '/EX\r' >&3
printf '/EX\r' >&4
fbb_wait_prompts "$transcript" $((count3 + 1)) && fbb_wait_prompts "$second" $((count4 + 1)) ||
  fail "two messages at once: no prompt after /EX"
wait_listed 3 "$transcript" $((expected_count + ${#message3[@]})) &&
  wait_listed 4 "$second" "${#message4[@]}" || fail "two messages at once: not every answer came"

read_mail 3 "$transcript" "$work/mail1" || fail "N0CALL could not read the mail"
read_mail 4 "$second" "$work/mail2" || fail "W1ABC could not read the mail"
printf 'B\r' >&3
printf 'B\r' >&4
sleep 0.2
fbb_stop_readers
fbb_stop

# --- Every request answered once, with the reply of the direct run.
answered=0
for i in "${!all_requests[@]}"; do
  words=${all_requests[$i]}
  owner=mail1
  [ "$i" -ge $(( ${#message1[@]} + ${#message2[@]} + ${#message3[@]} )) ] && owner=mail2
  title="Part 97: $words"
  found=$(grep -lxF -- "${title:0:60}" "$work/$owner".*.subject 2>/dev/null | head -1)
  if [ -z "$found" ]; then
    fail "'$words': no answer arrived"
    continue
  fi
  mv "$found" "$found.done"
  body=${found%.subject}
  if cmp -s "$work/expected$i" "$body"; then
    answered=$((answered + 1))
    echo "ok   '$words': $(wc -c < "$body") bytes as kelpod wrote them"
  else
    fail "'$words': the answer differs from the direct run's reply"
    diff <(cat -A "$work/expected$i") <(cat -A "$body") | head -10
  fi
done
left=$(ls "$work"/mail*.subject 2>/dev/null | wc -l)
[ "$left" -eq 0 ] || fail "$left answers more than requests: $(cat "$work"/mail*.subject | head -3)"
grep -aqF 'Sent as typed: $W, %W, $$ and 100%.' "$work/expected0" ||
  fail "the trailer's marks are not in the reply"
cat "$work"/mail1.*[0-9] | grep -aqx ' /EX'$'\r' || fail "the trailer's /EX line did not arrive"
# Every message FBB holds: the four requests and their answers, no more (a
# line of a reply taken for a message of its own would add one).
held=$(find "$fbb/data/mail" -name 'm_*.mes' | wc -l)
[ "$held" -eq $((4 + ${#all_requests[@]})) ] || fail "FBB holds $held messages"
for n in 0 1 2 3 4 5 6; do [ -e "${p}$n" ] && fail "the probe ${p}$n was made: a shell ran"; done
[ "$(cat "$work/victim")" = "keep me" ] || fail "the victim file was written"
grep -aq 'uid=' "$work"/mail* && fail "id ran"
fbb_served_as_owner kelpod-mail.log
grep -a 'command = {' "$work/daemon.log" | grep -v -e '/kelpod-mail [^ ]*l_serv[0-9]*\.in}' \
  -e 'c_filter\|m_filter' | grep . && fail "FBB ran something else"

echo "figures: $answered of ${#all_requests[@]} requests answered; from /EX to every answer" \
  "in the mailbox: ${round_trips[0]:-} s for ${#message1[@]} requests, ${round_trips[1]:-} s for" \
  "${#message2[@]};" \
  "two messages at once, nothing lost"
echo "timings: daemon set up and listening $t_up s, total $(since "$t_start") s"
if [ "$failures" -ne 0 ]; then
  echo "--- daemon log"; tail -20 "$work/daemon.log"
  echo "$failures failed"
  exit 1
fi
echo "all passed"
