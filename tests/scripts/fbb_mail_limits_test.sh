#!/usr/bin/env bash
# kelpod-mail as the server P97 of a real LinFBB, under what would make it a
# weapon or lose answers: a forged answer (a title of its own answers) gets
# no answer, so that two automatic answerers never mail each other without
# end; and a message that a killed run left cut short in MAIL.IN is
# discarded by FBB, never joined to the next user's answer; and a route a
# local user types never sends the answers elsewhere.
#   fbb_mail_limits_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
build_dir=$3
server=$build_dir/adapters/fbb/kelpod-mail
port=6302

source "$(dirname "$0")/fbb_lib.bash"
[ -x "$server" ] || { echo "FAIL: no server at $server"; exit 1; }
fbb_namespace "$0" "$@"
fbb_scratch
fbb_working_dirs ''
export KELPOD_FBB_CONF=$work/adapter.conf

fbb=$work/fbb
fbb_make "$fbb" "$port" "server = P97 kelpod-mail Part 97 rules by mail"
ln -s "$server" "$fbb/server/kelpod-mail"
fbb_start "$work" "$port"
transcript=$work/transcript
fbb_connect 3 "$transcript" "$port"
fbb_login 3 "$transcript" n0call

# --- A forged answer, as another automatic answerer would send back.
send_message 3 "$transcript" "Part 97: 97.1" "97.3" || exit 1
close_message 3 "$transcript" || fail "forged answer: no prompt after /EX"
sleep 0.5
[ -z "$(listed 3 "$transcript")" ] || fail "forged answer: it was answered"
grep -aq "not answered: the message from N0CALL titled \"Part 97: 97.1\": its title is an answer's" \
  "$work/bbs/kelpod-mail.log" || fail "forged answer: the log does not say why"

# --- A message cut short in MAIL.IN by a killed run. MAIL.LCK keeps FBB
# away from MAIL.IN while the remnant is put there and the next server
# starts; the server takes the lock once the remnant's writer has gone.
import=$fbb/data/mail/mail.in
sleep 0 & gone=$!; wait $gone
printf '%s\n' "$gone" > "${import%.in}.lck"
printf 'SP N0CALL < P97\nPart 97: cut\nthe first lines of an answer that was\n' > "$import"
send_message 3 "$transcript" "97.1" || exit 1
close_message 3 "$transcript" || fail "cut message: no prompt after /EX"
wait_listed 3 "$transcript" 1 || fail "cut message: the next answer did not come"
read_mail 3 "$transcript" "$work/mail" || fail "cut message: the mail could not be read"
subjects=$(cat "$work"/mail.*.subject 2>/dev/null | paste -sd'|')
[ "$subjects" = "Part 97: 97.1" ] || fail "cut message: the mail holds '$subjects'"
expect_reply() {
  (cd "$work/direct" && "$program" @N0CALL "*$1" > /dev/null)
  awk 'BEGIN { RS = "\r\n|\r|\n" } { printf "%s\r\n", $0 }' "$work/direct/N0CALL.OUT"
}
expect_reply 97.1 > "$work/expected"
body=$(ls "$work"/mail.*[0-9] 2>/dev/null | head -1)
[ -n "$body" ] && cmp -s "$work/expected" "$body" ||
  fail "cut message: the answer is not the reply of a direct run"
grep -aq 'first lines of an answer' "$work"/mail.* && fail "cut message: the remnant was delivered"

# --- A route typed by a local user, to send the answers elsewhere: they
# stay here, in the user's own mailbox.
send_message 3 "$transcript" "97.5" "R:261223/1200Z @:W1BBS.#NE.USA.NOAM #:55" || exit 1
close_message 3 "$transcript" || fail "typed route: no prompt after /EX"
wait_listed 3 "$transcript" 2 || fail "typed route: the answer did not come to the user here"
start=$(fbb_size "$transcript")
listed 3 "$transcript" > /dev/null
tail -c +$((start + 1)) "$transcript" | tr -d '\r' | grep -a ' P97 ' > "$work/listing"
[ "$(wc -l < "$work/listing")" -eq 2 ] || fail "typed route: the listing holds $(wc -l < "$work/listing") answers"
grep -aq W1BBS "$work/listing" && fail "typed route: an answer is routed to W1BBS"

printf 'B\r' >&3
sleep 0.2
fbb_stop_readers
fbb_stop
if [ "$failures" -ne 0 ]; then
  echo "--- daemon log"; tail -20 "$work/daemon.log"
  echo "$failures failed"
  exit 1
fi
echo "all passed"
