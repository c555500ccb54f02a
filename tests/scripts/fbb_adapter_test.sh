#!/usr/bin/env bash
# kelpod-fbb run by hand, as FBB runs it, without a BBS: what goes to the
# user (standard output), what is left in the working directory, and what
# the sysop's log gets, for good and bad calls.
#   fbb_adapter_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
adapter=$3/adapters/fbb/kelpod-fbb

source "$(dirname "$0")/adapter_lib.bash"

# A fresh working directory (a copy of the sample) and settings for it.
fresh() {
  rm -rf "$work/wd" && cp -R "$source_dir/sample" "$work/wd"
  service_dir "$work/wd"
  printf 'kelpod = %s\nworkdir = %s\ntimeout = %s\n' "${1:-$program}" "$work/wd" "${2:-20}" \
    > "$work/settings"
}
# Runs the adapter as FBB would: in another directory, output captured.
fbb() {
  (cd "$work" && KELPOD_FBB_CONF=$work/settings "$adapter" "$@" > "$work/out" 2> "$work/err")
  echo $? > "$work/status"
}
out() { cat "$work/out"; }
not_available="Sorry, the Part 97 server is not available just now."$'\r'

# The reply, $ and % doubled, SSID gone, the reply file removed.
fresh
printf 'Dues: $5, 100%%\r\n' >> "$work/wd/P97/KELPOD.TRL"
(cd "$work/wd" && "$program" @N0CALL '*97.3' > /dev/null && mv N0CALL.OUT "$work/expected")
fbb n0call-12 0 3584 7 97.3
check "reply: exit status" 0 "$(cat "$work/status")"
check "reply: sent with \$ and % doubled" "$(sed 's/[$%]/&&/g' "$work/expected")" "$(out)"
check "reply: reply file removed" "" "$(ls "$work/wd" | grep OUT)"
check "reply: the log names call and request" 'N0CALL "97.3" exit 0' \
  "$(sed 's/^[-0-9]* [:0-9]* \[[0-9]*\] //; s/ [0-9]* ms$//' "$work/wd/kelpod-fbb.log")"

# Without a kelpod line, the kelpod beside the adapter serves.
fresh
mkdir "$work/bin" && cp "$adapter" "$program" "$work/bin/"
grep -v '^kelpod' "$work/settings" > "$work/settings.new" && mv "$work/settings.new" "$work/settings"
(cd "$work" && KELPOD_FBB_CONF=$work/settings "$work/bin/kelpod-fbb" N0CALL-0 0 0 0 i > "$work/out")
check "default program: the kelpod beside" "Your sysop" "$(out | head -c 10)"

# Further words follow the first as arguments; no word at all is "*" alone.
fresh
fbb N0CALL-0 0 0 0 a 1 more
check "words: A 1 gives the appendix" "APPENDIX 1 TO PART 97" "$(out | grep -a -o '^APPENDIX 1 TO PART 97')"
fbb N0CALL-0 0 0 0
check "no words: the What? reply" "*** What?"$'\r\n'"97 ? for help"$'\r' "$(out)"

# Callsigns that cannot name a reply file are refused before kelpod runs.
fresh
for call in "../ETC-0" "N0CALL/P-1" "TOOLONG-0" "-" "N0 CALL" ""; do
  fbb "$call" 0 0 0 i
  check "callsign '$call' refused" \
    "Sorry, the Part 97 server needs a callsign of 1 to 6 letters and digits."$'\r' "$(out)"
done
check "refused callsigns: kelpod never ran" "" "$(ls "$work/wd" | grep -v '^KELPOD.CFG$\|^P97$')"

# Settings: a missing file, an unknown key, a relative program path.
fresh
rm "$work/settings"
fbb N0CALL-0 0 0 0 i
check "missing settings: not available" "$not_available" "$(out)"
for bad in "colour = blue" "kelpod = build/kelpod" "timeout = 0" "workdir"; do
  fresh && echo "$bad" >> "$work/settings"
  fbb N0CALL-0 0 0 0 i
  check "settings line '$bad': not available" "$not_available" "$(out)"
  check "settings line '$bad': reported to the sysop" 1 "$(grep -c '^kelpod-fbb: ' "$work/err")"
done

# kelpod's own failure before it answers (exit status 255): the user still
# gets an answer, and the sysop's log has the console's lines, control
# characters escaped so that none of them can start a line of its own.
fresh
fbb N0CALL-0 0 0 0 1E999
check "exit status 255: not available" "$not_available" "$(out)"
check "exit status 255: the console output went to the log" 1 \
  "$(grep -c 'N0CALL console: "Overflow in line' "$work/wd/kelpod-fbb.log")"
check "exit status 255: the log holds no control character" "" \
  "$(tr -d '\n' < "$work/wd/kelpod-fbb.log" | tr -d '[:print:]')"
printf 'an old answer\r\n' > "$work/wd/N0CALL.OUT" && chmod a-w "$work/wd/N0CALL.OUT"
fbb N0CALL-0 0 0 0 i
check "read-only stale reply: not sent" "$not_available" "$(out)"
check "read-only stale reply: left for the sysop" "an old answer"$'\r' "$(cat "$work/wd/N0CALL.OUT")"

# A bell on kelpod's console reaches the log as an escape, on a line of its
# own; a run that leaves no reply is not silent either.
printf '#!/bin/sh\nprintf "ring\\007 ring\\n"\n' > "$work/bell" && chmod +x "$work/bell"
fresh "$work/bell"
fbb N0CALL-0 0 0 0 i
check "bell: not available" "$not_available" "$(out)"
check "bell: escaped in the log" 'N0CALL console: "ring\x07 ring"' \
  "$(sed -n 's/^[-0-9]* [:0-9]* \[[0-9]*\] //p' "$work/wd/kelpod-fbb.log" | tail -1)"

# A log that cannot be opened: the user is served, and FBB's standard
# error says why.
fresh
echo "log = $work/none/kelpod-fbb.log" >> "$work/settings"
fbb N0CALL-0 0 0 0 i
check "log cannot be opened: served" "Your sysop" "$(out | head -c 10)"
check "log cannot be opened: the reason said" 1 \
  "$(grep -c "cannot open the log .*: No such file or directory" "$work/err")"

# The command line typed by hand: help, and an unknown option.
for word in -h --help; do
  fbb "$word"
  check "$word: exit status 0" 0 "$(cat "$work/status")"
  check "$word: the usage" "usage: kelpod-fbb" "$(out | head -c 17)"
done
fbb -x N0CALL-0
check "unknown option: exit status 2" 2 "$(cat "$work/status")"
check "unknown option: the usage on standard error" 1 "$(grep -c '^usage: kelpod-fbb' "$work/err")"

# A kelpod that hangs is killed after the time limit, with everything it
# started, and the partial reply it left is removed.
printf '#!/bin/sh\nprintf partial > N0CALL.OUT\n(sleep 1.5; touch "%s/late") &\nexec sleep 30\n' \
  "$work" > "$work/hang" && chmod +x "$work/hang"
fresh "$work/hang" 1
start=$SECONDS
fbb N0CALL-0 0 0 0 i
check "hanging kelpod: not available" "$not_available" "$(out)"
check "hanging kelpod: stopped within 3 s" 1 "$(( SECONDS - start <= 3 ))"
check "hanging kelpod: logged" 1 "$(grep -c 'killed after 1 s' "$work/wd/kelpod-fbb.log")"
check "hanging kelpod: the partial reply removed" "" "$(ls "$work/wd" | grep OUT)"
sleep 1
check "hanging kelpod: what it started was killed too" "" "$(ls "$work" | grep late)"

# Another run holding the runs' lock: busy after the limit.
if command -v flock > /dev/null; then
  fresh "$program" 1
  exec 9>> "$work/wd/.kelpod.lock"
  service_dir "$work/wd"
  flock 9
  fbb N0CALL-0 0 0 0 i
  check "locked: not available" "$not_available" "$(out)"
  exec 9>&-
  fbb N0CALL-0 0 0 0 i
  check "lock released: served" "Your sysop" "$(out | head -c 10)"
fi

# The adapters' own requests, and the setting that switches them off: then
# kelpod answers them as it answers any word it does not know. Paging is
# never the PG program's: P goes to kelpod.
fresh
(cd "$work/wd" && "$program" @N0CALL '*F' > /dev/null && mv N0CALL.OUT "$work/what")
fbb N0CALL-0 0 0 0 F third party
check "search: sections listed" "Sections holding third, party, best first [times found]:|97.115 Third party communications. [" \
  "$(out | tr -d '\r' | head -2 | paste -sd'|' | head -c 93)"
fbb N0CALL-0 0 0 0 P 5
check "paging: kelpod's" "$(cat "$work/what")" "$(out)"
printf 'off = search,definitions\n' >> "$work/settings"
fbb N0CALL-0 0 0 0 F third party
check "search switched off: kelpod's" "$(cat "$work/what")" "$(out)"
fbb N0CALL-0 0 0 0 D repeater
check "definitions switched off: kelpod's" "$(cat "$work/what")" "$(out)"
fbb N0CALL-0 0 0 0 97.3\(a\)\(40\)
check "paragraphs still on" "(40) Repeater." "$(out | grep -a '^(40)' | head -c 14)"
printf 'off = search,pages\n' >> "$work/settings"
fbb N0CALL-0 0 0 0 F x
check "a bad off setting: not available" "$not_available" "$(out)"

finish
