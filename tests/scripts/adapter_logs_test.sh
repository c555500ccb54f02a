#!/usr/bin/env bash
# Every log the programs write is rotated by the package's logrotate
# settings, and no line of any is lost: each adapter is run as a BBS runs
# it, the logs it leaves in the working directory must each be named by the
# shipped stanza, and rotating them again and again while adapters keep
# writing keeps every line, each in one whole piece.
#   bash adapter_logs_test.sh <kelpod> <source-dir> <build-dir>
set -euo pipefail
source "$(dirname "$0")/logrotate_lib.bash"
kelpod=$(realpath "$1") source=$(realpath "$2") build=$(realpath "$3")
session=$build/adapters/session/kelpod-session
fbb=$build/adapters/fbb/kelpod-fbb
mail=$build/adapters/fbb/kelpod-mail
agw=$build/adapters/agw/kelpod-agw
command -v logrotate >/dev/null 2>&1 || { echo "logrotate is not installed"; exit 77; }
for program in "$session" "$fbb" "$mail" "$agw"; do
  [ -x "$program" ] || { echo "not built: $program"; exit 1; }
done

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp -R "$source/sample" "$work/wd"
source "$(dirname "$0")/service_user.bash"
service_reaches "$kelpod"
service_dir "$work/wd"
# (N0CALL asks more than the answers one sender has in an hour by default)
printf 'kelpod = %s\nworkdir = %s\nimport = %s\nhourly = 1000\n' "$kelpod" "$work/wd" "$work/mail.in" \
  > "$work/settings"

# One request through each adapter, with its default log.
ask_session() { printf '97.119\rB\r' | "$session" -c N0CALL -d "$work/wd" -k "$kelpod" > /dev/null; }
ask_fbb() { (cd "$work" && KELPOD_FBB_CONF=$work/settings "$fbb" N0CALL-0 0 3584 0 97.119 > /dev/null); }
ask_mail() {
  printf 'SP P97 < N0CALL\n97.119\n/EX\n' > "$work/l_serv$1.in"
  (cd "$work" && KELPOD_FBB_CONF=$work/settings "$mail" "$work/l_serv$1.in" > /dev/null)
}
# kelpod-agw with no TNC to be had: it logs that it seeks one
ask_agw() {
  "$agw" -c N0CALL-7 -u "$work/no-tnc" -d "$work/wd" -s "$session" &
  local pid=$!
  for _ in $(seq 1 200); do [ -s "$work/wd/kelpod-agw.log" ] && break; sleep 0.05; done
  kill "$pid"; wait "$pid" || true
}
ask_session; ask_fbb; ask_mail 0; ask_agw
rm -f "$work/mail.in"

# The shipped settings, aimed at this directory, kept apart from the
# system: no su (the files here are the test's own), more copies.
sed -e "s|/var/lib/kelpod/|$work/wd/|g" -e '/^[[:space:]]*su /d' \
    -e 's/^\([[:space:]]*\)rotate [0-9]*/\1rotate 10000/' \
    -e 's|/usr/bin/kelpod-logcut|'"$build"'/tools/logcut/kelpod-logcut|g' \
    "$source/debian/kelpod.logrotate" > "$work/logrotate.conf"
logs=$(cd "$work/wd" && ls | grep -E '\.log$|^ERROR\.LOG$' || true)
[ -n "$logs" ] || { echo "the adapters left no log"; exit 1; }
for log in $logs; do
  grep -qE "(^|[[:space:]])$work/wd/$log([[:space:]]|\{|$)" "$work/logrotate.conf" ||
    { echo "not rotated by debian/kelpod.logrotate: $log"; exit 1; }
done
echo "rotated by the stanza: $(echo $logs)"

# Rotation while each adapter goes on writing: every request's line kept.
runs=200
for kind in session fbb mail; do
  (
    for i in $(seq 1 $runs); do
      case $kind in session) ask_session ;; fbb) ask_fbb ;; mail) ask_mail "$i" ;; esac
      rm -f "$work/mail.in"
    done
  ) &
done
rotate_while_running "$work/logrotate.conf" "$work/state"
for log in kelpod-session.log kelpod-fbb.log kelpod-mail.log; do
  lines=$(cd "$work/wd" && for file in "$log" "$log".*; do
            [ -e "$file" ] || continue
            case $file in *.gz) gzip -dc "$file" ;; *) cat "$file" ;; esac
          done | grep -c '"97\.119" exit 0' || true)
  # one request before the rotations, then the runs
  [ "$lines" -eq $((runs + 1)) ] || { echo "$log: $lines request lines for $((runs + 1)) requests"; exit 1; }
done
echo "$((3 * (runs + 1))) request lines kept over $rotations rotations"
