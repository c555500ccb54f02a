#!/usr/bin/env bash
# No program writes through another user's link: links of uid 65534 to a
# file outside the working directory (and to a name there that does not
# exist) stand at every name that each program writes, planted before the
# run and swapped in again and again while it runs; the outside stays as
# it was, with the programs run as root and as a user (daemon). A sysop's
# own link still works.
#   write_links_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
build_dir=$3
session=$build_dir/adapters/session/kelpod-session
fbb=$build_dir/adapters/fbb/kelpod-fbb
mail=$build_dir/adapters/fbb/kelpod-mail
logcut=$build_dir/tools/logcut/kelpod-logcut
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root, to give links to another user"; exit 77; }
attacker=65534
user=$(id -u daemon 2>/dev/null) || { echo "skipped: no user daemon"; exit 77; }
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }
as_user test -x "$program" || { echo "skipped: daemon cannot run $program"; exit 77; }

work=$(mktemp -d)
chmod 755 "$work"
attack_pid=""
trap '[ -n "$attack_pid" ] && kill "$attack_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/outside"
printf 'victim\n' > "$work/outside/victim"
chmod 666 "$work/outside/victim"  # anyone who followed a link could write it
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A fresh working directory for runs as $1 (root or daemon), open to
# everyone so that the attacker may plant links in it, with the settings
# of the FBB programs and a mail directory beside it.
fresh() {
  rm -rf "$work/wd" "$work/mail" && cp -R "$source_dir/sample" "$work/wd"
  mkdir "$work/mail"
  chown -R "$1" "$work/wd" "$work/mail"
  chmod 777 "$work/wd" "$work/wd/P97" "$work/mail"
  printf 'kelpod = %s\nworkdir = %s\nimport = %s\ntimeout = 1\n' \
    "$program" "$work/wd" "$work/mail/mail.in" > "$work/settings"
}
# plant NAME...: another user's link at each name, to the outside file;
# the reply's to a name outside that does not exist.
plant() {
  local name target
  for name in "$@"; do
    target=$work/outside/victim
    case $name in *.OUT) target=$work/outside/made ;; esac
    rm -f "$work/wd/$name"
    ln -s "$target" "$work/wd/$name" && chown -h "$attacker:$attacker" "$work/wd/$name"
  done
}
# attack NAME...: the attacker swaps its links in at the names, without end,
# until stopped.
attack() {
  local names=("$@")
  setpriv --reuid="$attacker" --regid="$attacker" --clear-groups bash -c '
    cd "$0" || exit 1
    while :; do
      for name in "$@"; do
        ln -sfn "'"$work"'/outside/victim" ".x.$$" 2>/dev/null && mv -Tf ".x.$$" "$name" 2>/dev/null
      done
    done' "$work/wd" "${names[@]}" &
  attack_pid=$!
}
stop_attack() { kill "$attack_pid" 2>/dev/null; wait "$attack_pid" 2>/dev/null; attack_pid=""; }
outside_kept() {
  [ "$(cat "$work/outside/victim")" = victim ] || { fail "$1: the outside file was written"; printf 'victim\n' > "$work/outside/victim"; }
  [ "$(ls -A "$work/outside")" = victim ] || { fail "$1: a file was made outside: $(ls -A "$work/outside")"; rm -f "$work/outside/made"; }
}

# The programs, each as a BBS starts it, and the names that each writes.
run_kelpod() { (cd "$work/wd" && "$@" "$program" @N0CALL '*97.119' && "$@" "$program" '@ABC*S' &&
  rm -f P97/KELPOD.TRL && "$@" "$program" @N0CALL '*?') > /dev/null 2>&1; }
run_session() { printf '97.119\rB\r' | "$@" "$session" -c N0CALL -d "$work/wd" -k "$program" > /dev/null 2>&1; }
run_fbb() { (cd "$work" && KELPOD_FBB_CONF=$work/settings "$@" "$fbb" N0CALL-0 0 0 0 97.119) > /dev/null 2>&1; }
run_mail() {
  printf 'SP P97 < N0CALL\n97.119\n/EX\n' > "$work/l_serv01.in"
  (cd "$work" && KELPOD_FBB_CONF=$work/settings "$@" "$mail" "$work/l_serv01.in") > /dev/null 2>&1
}
run_logcut() {
  [ -L "$work/wd/ERROR.LOG" ] || printf 'log\r\n' >> "$work/wd/ERROR.LOG"
  "$@" "$logcut" -w 1 "$work/wd/ERROR.LOG" "$work/wd/ERROR.OLD" > /dev/null 2>&1
}
rows=(
  "kelpod|N0CALL.OUT ERROR.LOG P97/KELPOD.TRL"
  "session|kelpod-session.log .kelpod.lock N0CALL.OUT ERROR.LOG"
  "fbb|kelpod-fbb.log .kelpod.lock N0CALL.OUT"
  "mail|kelpod-mail.log .kelpod.lock N0CALL.OUT ../mail/mail.in ../mail/mail.lck"
  "logcut|ERROR.LOG ERROR.OLD"
)

for who in root daemon; do
  runner=()
  [ "$who" = daemon ] && runner=(as_user)
  for row in "${rows[@]}"; do
    name=${row%%|*}
    read -r -a names <<< "${row#*|}"
    # kelpod and kelpod-logcut work as they are started; the adapters,
    # started as root, become the working directory's owner
    dir_owner=$who
    [ "$name" != kelpod ] && [ "$name" != logcut ] && dir_owner=daemon
    # once: planted before the run
    fresh "$dir_owner"
    plant "${names[@]}"
    "run_$name" "${runner[@]}"
    outside_kept "$name as $who, links planted"
    # racing: swapped in while the program runs, ten runs
    fresh "$dir_owner"
    attack "${names[@]}"
    for _ in $(seq 10); do "run_$name" "${runner[@]}"; done
    stop_attack
    outside_kept "$name as $who, links swapped in"
    echo "done $name as $who"
  done
done

# A sysop's own links keep working: the session's log, owned by root, and
# ERROR.LOG, owned by the user that runs kelpod, each to a file elsewhere.
fresh daemon
mkdir -p "$work/logs" && touch "$work/logs/session.log" "$work/logs/error.log"
chown -R daemon "$work/logs"
ln -s "$work/logs/session.log" "$work/wd/kelpod-session.log"
run_session
grep -q 'N0CALL connected' "$work/logs/session.log" 2>/dev/null || fail "the sysop's link to the session log"
ln -s "$work/logs/error.log" "$work/wd/ERROR.LOG" && chown -h daemon "$work/wd/ERROR.LOG"
(cd "$work/wd" && as_user "$program" '@ABC*S' > /dev/null)
grep -q 'Execution error # 64' "$work/logs/error.log" 2>/dev/null || fail "the user's own link to ERROR.LOG"

[ "$failures" -eq 0 ] && echo "all passed"
[ "$failures" -eq 0 ]
