#!/usr/bin/env bash
# kelpod-mail run by hand, as FBB runs a server, without a BBS: the message
# file in, the messages it puts into MAIL.IN out, for good and bad
# messages, under MAIL.IN's lock, and many at once.
#   fbb_mail_adapter_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
server=$3/adapters/fbb/kelpod-mail

source "$(dirname "$0")/adapter_lib.bash"

# FBB's own configuration names this BBS: a route is FBB's only under its
# route line, and a message from it is never answered.
printf 'callsign = K0BBS.#TEST.USA.NOAM\nserver = P97 kelpod-mail Part 97\n' > "$work/fbb.conf"
export FBBCONF=$work/fbb.conf

# A fresh working directory (a copy of the sample), its twin for direct
# runs, and settings that name an import file of their own.
fresh() {
  rm -rf "$work/wd" "$work/twin" "$work/mail.in" "$work/mail.lck" "$work"/kelpod-mail.spool.*
  cp -R "$source_dir/sample" "$work/wd"
  cp -R "$source_dir/sample" "$work/twin"
  service_dir "$work/wd"
  printf 'kelpod = %s\nworkdir = %s\ntimeout = %s\nimport = %s\n' \
    "${1:-$program}" "$work/wd" "${2:-20}" "${3:-$work/mail.in}" > "$work/settings"
}
# Runs the server on a message file made of the bytes given (printf form).
serve() {
  printf "$1" > "$work/l_serv01.in"
  (cd "$work" && KELPOD_FBB_CONF=$work/settings "$server" "$work/l_serv01.in" \
     > "$work/out" 2> "$work/err")
  echo $? > "$work/status"
}
titles() { awk 'after_end || NR == 1 { if ($0 ~ /^SP /) { getline; print } } { after_end = ($0 == "/EX" || $0 == "/AB") }' \
  "$work/mail.in" 2>/dev/null | paste -sd'|'; }
# What starts every append: an empty line and an abort line, which FBB
# skips between messages and which end a message cut short before them.
guard() { printf '\n/AB\n'; }
# The message that kelpod-mail must write for one request, from a direct run.
message_for() {  # to, route, words
  local -a words
  read -r -a words <<< "$3"
  rm -f "$work/twin/$1.OUT"
  (cd "$work/twin" && "$program" "@$1" "*${words[0]}" "${words[@]:1}" > /dev/null)
  printf 'SP %s%s < P97\nPart 97: %s\n' "$1" "${2:+ @ $2}" "$3"
  awk 'BEGIN { RS = "\r\n|\r|\n" }
       { sub(/^\/[Ee][Xx]/, " &"); sub(/^\/[Aa][Bb]/, " &"); print }' "$work/twin/$1.OUT"
  echo /EX
}

# A forwarded message: the answers go to the sender's home BBS, named by
# the last route line; the message file is removed.
fresh
printf 'Dues: $5, 100%%\r\n/EX\r\n/abort\r\n' | tee -a "$work/wd/P97/KELPOD.TRL" >> "$work/twin/P97/KELPOD.TRL"
serve 'SP P97 < W1AW-3\n97.119\nR:261223/1300Z @:K0BBS.#TEST.USA.NOAM #:7\r\nR:261223/1200Z @:W1BBS.#NE.USA.NOAM #:55 [Newington] $:55_W1BBS\r\n\r\nS\r\n\n/EX\n'
{ guard; message_for W1AW W1BBS.#NE.USA.NOAM 97.119; message_for W1AW W1BBS.#NE.USA.NOAM S; } > "$work/expected"
check "forwarded: two answers to the home BBS, as kelpod wrote them" "$(cat "$work/expected")" "$(cat "$work/mail.in")"
check "forwarded: the trailer's /EX and /abort lines kept from ending the message" 4 \
  "$(grep -c '^ /EX$\|^ /abort$' "$work/mail.in")"
check "forwarded: the message file removed" "" "$(ls "$work" | grep l_serv)"
check "forwarded: the log names the message and each run" \
  'message from W1AW @ W1BBS.#NE.USA.NOAM to P97: 2 requests, 0 lines not read|W1AW "97.119" exit 0|W1AW "S" exit 0' \
  "$(sed 's/^[-0-9]* [:0-9]* \[[0-9]*\] //; s/ [0-9]* ms$//' "$work/wd/kelpod-mail.log" | paste -sd'|')"

# Bad messages get a clear answer and run nothing but kelpod; the table:
# message bytes, the titles of the messages that come back.
p=$work/probe
long=$(head -c 10240 /dev/zero | tr '\0' 9)
t200=$(head -c 200 /dev/zero | tr '\0' T)
many=$(for n in $(seq 12); do printf '97.%s\\n' "$n"; done)
cases=(
  'SP P97 < N0CALL\n\n\n/EX\n' 'Part 97: no request'
  'SP P97 < N0CALL\nbogus\n/EX\n' 'Part 97: bogus'
  "SP P97 < N0CALL\n97.1\n$long\n/EX\n" 'Part 97: 97.1|Part 97: lines not read'
  'SP P97 < N0CALL\n\001\002\377binary\nI\n/EX\n' 'Part 97: I|Part 97: lines not read'
  "SP P97 < N0CALL\n$t200\n/EX\n" 'Part 97: lines not read'
  "SP P97 < N0CALL\n$many/EX\n" "$(seq 10 | sed 's/^/Part 97: 97./' | paste -sd'|')|Part 97: too many requests"
  'SP P97 < N0CALL\nI\nSP K0SYS < N0CALL\n/EX\nSP K0SYS < EVIL\nforged\n/EX\n' 'Part 97: I|Part 97: SP K0SYS < N0CALL'
  "SP P97 < N0CALL\nx|touch ${p}1\n\$(touch ${p}2)\n\`touch ${p}3\`\nx;touch ${p}4\nx&&touch ${p}5\n/EX\n"
  "Part 97: x|touch ${p}1|Part 97: \$(touch ${p}2)|Part 97: \`touch ${p}3\`|Part 97: x;touch ${p}4|Part 97: x&&touch ${p}5"
  'SP P97 < ../X\n97.1\n/EX\n' ''
  'SP P97 < N0CALL/P\n97.1\n/EX\n' ''
  'SP P97 < P97-1\n97.1\n/EX\n' ''
  # a route line of the user's own chooses nothing, whatever it holds
  'SP P97 < N0CALL\n97.1\nR:261223/1200Z @:W1BBS;rm\n/EX\n' 'Part 97: 97.1'
  'SP P97 < N0CALL\n97.1\nR:1 @:K0BBS\nR:261223/1200Z @:W1BBS;rm\n/EX\n' ''
  'garbage\n' ''
  # route lines under none of this BBS's are the user's own: the answer stays here
  'SP P97 < N0CALL\nI\nR:261223/1200Z @:W1BBS.#NE\n/EX\n' 'Part 97: I'
  # what looks like an answer is never answered
  'SP P97 < N0CALL\nPart 97: 97.1\n97.3\n/EX\n' ''
  'SP P97 < K0BBS-1\n97.1\n/EX\n' ''
  'SP P97 < SYSOP\n97.1\n/EX\n' ''
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  fresh
  serve "${cases[i]}"
  check "bad message $((i / 2 + 1)): the answers" "${cases[i + 1]}" "$(titles)"
  check "bad message $((i / 2 + 1)): exit status 0" 0 "$(cat "$work/status")"
done
check "bad messages: no probe made" "" "$(ls "$work" | grep probe)"
# Settings that are refused: every answer is "not available", and nothing
# is left where FBB runs its servers (no count of answers there).
fresh
printf 'kelpod = kelpod\n' >> "$work/settings"
mkdir -m 1777 "$work/sdir"
printf 'SP P97 < N0CALL\n97.1\n/EX\n' > "$work/sdir/l_serv01.in"
(cd "$work/sdir" && KELPOD_FBB_CONF=$work/settings "$server" "$work/sdir/l_serv01.in" \
   > "$work/out" 2> "$work/err")
check "refused settings: the answer is not available" "Part 97: 97.1" "$(titles)"
check "refused settings: nothing left where FBB runs it" "" "$(ls -A "$work/sdir")"
rm -rf "$work/sdir"
fresh
serve "SP P97 < N0CALL\n$many/EX\n"
check "too many requests: the note names those left" "  97.11|  97.12" \
  "$(grep '^  97\.' "$work/mail.in" | tr -d '\r' | paste -sd'|')"
fresh
serve 'SP P97 < N0CALL\nI\nR:261223/1200Z @:W1BBS.#NE\n/EX\n'
check "a route the user typed: the answer stays here" "SP N0CALL < P97" "$(grep '^SP ' "$work/mail.in")"
fresh
serve 'SP P97 < N0CALL\nI\nR:1 @:K0BBS\nR:2 @:W1BBS.#NE.USA.NOAM.EARTH.SOL.MILKY\n/EX\n'
check "a route FBB would refuse: refused, and logged" "1 " \
  "$(grep -c 'refused a message: the route line names no BBS that FBB would send a reply to' \
       "$work/wd/kelpod-mail.log") $(titles)"
fresh
serve 'SP P97 < N0CALL\nbogus\n/EX\n'
check "an unknown command: kelpod's own reply" "$(guard; message_for N0CALL '' bogus)" "$(cat "$work/mail.in")"
fresh "$work/none"
serve 'SP P97 < N0CALL\n97.1\n/EX\n'
check "kelpod missing: the answer says so" \
  "$(printf '\n/AB\nSP N0CALL < P97\nPart 97: 97.1\nSorry, the Part 97 server is not available just now.\n/EX')" \
  "$(cat "$work/mail.in")"

# A disk that fills up while kelpod writes 97.3: kelpod traps it, logs it
# and ends with 0; the answer is the one line, never the part written.
printf '#!/bin/sh\nexec prlimit --fsize=4012 -- %s "$@"\n' "$program" > "$work/full-disk"
chmod +x "$work/full-disk"
fresh "$work/full-disk"
: > "$work/wd/ERROR.LOG"
serve 'SP P97 < N0CALL\n97.3\n/EX\n'
check "full disk: the answer says so" \
  "$(printf '\n/AB\nSP N0CALL < P97\nPart 97: 97.3\nSorry, the Part 97 server is not available just now.\n/EX')" \
  "$(cat "$work/mail.in")"
check "full disk: the log says why" 1 "$(grep -c 'N0CALL console: "Execution Error # 61  Disk full"' "$work/wd/kelpod-mail.log")"

# MAIL.IN's lock: a fresh lock is waited for, then the answers are spooled
# beside MAIL.IN, and the next run puts them in first; a lock over an hour
# old is left over and removed.
fresh "$program" 1
touch "$work/mail.lck"
serve 'SP P97 < N0CALL\n97.1\n/EX\n'
check "locked: exit status 0" 0 "$(cat "$work/status")"
check "locked: MAIL.IN untouched, the answers spooled" "kelpod-mail.spool" \
  "$(ls "$work" | grep -e mail.in -e spool | sed 's/\.[0-9]*\.[0-9]*$//')"
check "locked: the wait reported" 1 "$(grep -c 'answers to N0CALL wait beside .* the lock .* stayed in place' "$work/err")"
serve 'SP P97 < W1AW\n97.3\n/EX\n'
check "locked: the next run still waits, and spools its own" 2 "$(ls "$work" | grep -c spool)"
rm "$work/mail.lck"
serve 'SP P97 < K1ABC\nI\n/EX\n'
check "unlocked: the spooled answers first, in order, then the new one" \
  "$(guard; message_for N0CALL '' 97.1; message_for W1AW '' 97.3; message_for K1ABC '' I)" \
  "$(cat "$work/mail.in")"
check "unlocked: nothing left spooled" "" "$(ls "$work" | grep spool)"
rm -f "$work/mail.in"
touch "$work/mail.lck"
touch -d '2 hours ago' "$work/mail.lck"
serve 'SP P97 < N0CALL\n97.1\n/EX\n'
check "stale lock: removed, the answer written" "Part 97: 97.1" "$(titles)"
check "stale lock: gone" "" "$(ls "$work" | grep mail.lck)"
# A lock holds its taker's process id: one whose process is gone is taken
# over at once; one whose process runs is waited for.
sleep 0 & gone=$!; wait $gone
fresh "$program" 1
printf '%s\n' "$gone" > "$work/mail.lck"
serve 'SP P97 < N0CALL\n97.1\n/EX\n'
check "a killed run's lock: taken over, the answer written" "0 Part 97: 97.1" "$(cat "$work/status") $(titles)"
printf '%s\n' "$$" > "$work/mail.lck"
serve 'SP P97 < N0CALL\n97.1\n/EX\n'
check "a running program's lock: waited for, the answer spooled" "0 1" \
  "$(cat "$work/status") $(ls "$work" | grep -c spool)"

# TERM while the lock is waited for (or held) waits itself: the answers are
# kept first, then the signal ends the program.
fresh "$program" 3
printf '%s\n' "$$" > "$work/mail.lck"
printf 'SP P97 < N0CALL\n97.1\n/EX\n' > "$work/l_serv01.in"
(cd "$work" && KELPOD_FBB_CONF=$work/settings exec "$server" "$work/l_serv01.in" > /dev/null 2>&1) &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
status=$?
check "TERM while waiting for the lock: the answers kept, then the signal" "143 1 $$" \
  "$status $(ls "$work" | grep -c spool) $(cat "$work/mail.lck")"

# Many messages at once: each server's answers go in whole, and none is lost.
fresh
at_once=20
for n in $(seq "$at_once"); do
  printf 'SP P97 < K%sA\n97.%s\n97.3\n/EX\n' "$n" "$n" > "$work/in$n"
  { message_for "K${n}A" '' "97.$n"; message_for "K${n}A" '' 97.3; } > "$work/block$n"
done
pids=()
for n in $(seq "$at_once"); do
  (cd "$work" && KELPOD_FBB_CONF=$work/settings exec "$server" "$work/in$n") &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
whole=0
for n in $(seq "$at_once"); do
  awk -v start="SP K${n}A < P97" '$0 == start { on = 1 } on { print } on && $0 == "/EX" && ++ends == 2 { exit }' \
    "$work/mail.in" | cmp -s - "$work/block$n" && whole=$((whole + 1))
done
check "$at_once servers at once: every answer whole in MAIL.IN" "$at_once" "$whole"
check "$at_once servers at once: nothing more" $((2 * at_once)) "$(grep -c '^SP ' "$work/mail.in")"

# Runs killed at random points: a lock a killed run left is taken over at
# once by the next, and FBB's reader (modelled here: a message runs from
# its SP line to /EX, /AB drops the message it is in) finds every message
# whole and one user's alone: none holds another's command line.
fbb_messages() {
  awk 'in_message && $0 == "/EX" { print to "\t" lines; in_message = 0; next }
       in_message && $0 == "/AB" { in_message = 0; next }
       in_message { if ($0 ~ /^SP .* < P97$/) lines = lines " JOINED"; next }
       /^SP / { in_message = 1; to = $2; lines = "" }' "$work/mail.in" 2>/dev/null
}
# (a long timeout, so that waiting out a lock is told from taking it over
# however loaded the machine is)
fresh "$program" 120
for n in $(seq 40); do
  printf 'SP P97 < K%sB\n97.3\n97.%s\n/EX\n' "$n" "$n" > "$work/kill$n"
  (cd "$work" && KELPOD_FBB_CONF=$work/settings exec "$server" "$work/kill$n" > /dev/null 2>&1) &
  pid=$!
  sleep "0.0$((RANDOM % 10))$((RANDOM % 10))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
start=$(date +%s)
serve 'SP P97 < N0CALL\n97.1\n/EX\n'
check "after 40 kills: the next run at once, its answer in" "0 0" \
  "$(cat "$work/status") $(( $(date +%s) - start > 60 ))"
check "after 40 kills: FBB's reader takes the answer to N0CALL" 1 "$(fbb_messages | grep -c '^N0CALL')"
check "after 40 kills: no message joined to another" 0 "$(fbb_messages | grep -c JOINED)"
check "after 40 kills: no lock left" "" "$(ls "$work" | grep mail.lck)"

# The command line typed by hand.
for word in -h --help; do
  (cd "$work" && "$server" "$word" > "$work/out" 2> "$work/err"); status=$?
  check "$word: exit status 0 and the usage" "0 usage: kelpod-mail" "$status $(head -c 18 "$work/out")"
done
for args in "-x" "" "a b"; do
  (cd "$work" && "$server" $args > "$work/out" 2> "$work/err"); status=$?
  check "'$args': exit status 2 and the usage" "2 usage: kelpod-mail" "$status $(grep -o '^usage: kelpod-mail' "$work/err")"
done

finish
