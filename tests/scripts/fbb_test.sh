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

skip() { echo "skipped: $*"; exit 77; }

xfbbd=$(command -v xfbbd || true)
[ -z "$xfbbd" ] && [ -x /usr/sbin/xfbbd ] && xfbbd=/usr/sbin/xfbbd
[ -n "$xfbbd" ] || skip "xfbbd (Debian package fbb) is not installed"
[ -d /etc/ax25/fbb/lang ] || skip "the fbb package's sample files are not in /etc/ax25/fbb"
[ -x "$adapter" ] || { echo "FAIL: no adapter at $adapter"; exit 1; }

if [ -z "${KELPOD_FBB_TEST_NETNS:-}" ]; then
  command -v unshare >/dev/null && command -v ip >/dev/null ||
    skip "unshare and ip are needed for a private network"
  if unshare -n true 2>/dev/null; then
    exec unshare -n env KELPOD_FBB_TEST_NETNS=1 bash "$0" "$@"
  elif unshare -rn true 2>/dev/null; then
    exec unshare -rn env KELPOD_FBB_TEST_NETNS=1 bash "$0" "$@"
  fi
  skip "cannot make a network namespace here"
fi
ip link set lo up || { echo "FAIL: cannot bring up loopback"; exit 1; }

now() { echo "${EPOCHREALTIME/,/.}"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
t_start=$(now)

work=$(mktemp -d)
daemon=""
cat_pid=""
# Stops the daemon by its process id: asked first, killed after 2.5 s.
stop_daemon() {
  [ -n "$daemon" ] || return 0
  kill "$daemon" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  daemon=""
}
cleanup() {
  [ -n "$cat_pid" ] && kill "$cat_pid" 2>/dev/null
  stop_daemon
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# --- Two identical working directories: one behind the BBS, one for the
# direct runs. The trailer gains a line with FBB's variable marks, which
# the adapter must double for them to reach the user as typed.
for dir in bbs direct; do
  cp -R "$source_dir/sample" "$work/$dir"
  printf 'Sent as typed: $W, %%W, $$ and 100%% -- no BBS variables.\r\n' \
    >> "$work/$dir/P97/KELPOD.TRL"
done
printf 'kelpod = %s\nworkdir = %s\ntimeout = 20\n' \
  "$program" "$work/bbs" > "$work/adapter.conf"

# The help file breaks for the last request: the sysop appends a text with
# Unix line ends, which reads as one line longer than a text may be. The
# reply then holds the help lines before it, and the failure is trapped.
break_help() {
  local dir=$1
  { printf 'Added later:\n'; head -c 40000 /dev/zero | tr '\0' 'x'; printf '\n'; } \
    >> "$dir/P97/KELPOD.REP"
}

# The requests: what the user types, and the same request as arguments.
typed=("97 97.119" "97 S" "97 A 1" "97 ?" "97 I" "97 H")
direct_args=("*97.119" "*S" "*A 1" "*?" "*I" "*H")

# --- Direct runs.
for i in "${!typed[@]}"; do
  [ "$i" -eq 5 ] && break_help "$work/direct"
  read -r -a words <<< "${direct_args[$i]}"
  (cd "$work/direct" && "$program" @N0CALL "${words[@]}" > "$work/direct.console$i")
  if [ -f "$work/direct/N0CALL.OUT" ]; then
    mv "$work/direct/N0CALL.OUT" "$work/expected$i"
  else
    : > "$work/expected$i"
  fi
done
[ -s "$work/direct/ERROR.LOG" ] || fail "direct: the broken help file left no ERROR.LOG record"

# --- A throw-away FBB: its configuration, data folders and pg folder.
fbb=$work/fbb
mkdir -p "$fbb/conf" "$fbb/pg"
cp -R /etc/ax25/fbb/*.sys /etc/ax25/fbb/fwd /etc/ax25/fbb/lang "$fbb/conf/"
for d in mail binmail; do for n in 0 1 2 3 4 5 6 7 8 9; do mkdir -p "$fbb/data/$d/mail$n"; done; done
mkdir -p "$fbb/data/fbbdos/readonly" "$fbb/data/yapp" "$fbb/data/docs" "$fbb/data/wp" \
  "$fbb/data/log" "$fbb/data/oldmail" "$fbb/data/sat"
cat > "$fbb/fbb.conf" <<EOF
version = FBB7.0.11
callsign = K0BBS.#TEST.USA.NOAM
ssid = 1
qraloc = EN10AA
city = Testville
name = Tess
sysop = K0SYS
config = $fbb/conf
data = $fbb/data
messages = $fbb/data/mail
compressed = $fbb/data/binmail
fbbdos = *,*,$fbb/data/fbbdos,*,*,*,*,*
yapp = $fbb/data/yapp
docs = $fbb/data/docs
import = $fbb/data/mail/mail.in
pg = $fbb/pg
fdir = $fbb/pg
sdir = $fbb/pg
tdir = $fbb/pg
# New users start without paging (3616 less 32).
mask = 3584
askinfo = NO
EOF
# One telnet port, on loopback only; any callsign from there, no password.
cat > "$fbb/conf/port.sys" <<EOF
# FBB7.0.11
#Ports TNCs
  1      1
#Com Interface Address Port
 1   9         127.0.0.1 $port
#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode Freq
  0   0    0   0      0     0     0     0      00/01   ---- File-fwd.
  1   4    1   0      250   2     1     10     00/60   TU   Telnet
EOF
printf '127.0.0.1 +\n' > "$fbb/conf/passwd.sys"
ln -s "$adapter" "$fbb/pg/97"
export FBBCONF=$fbb/fbb.conf
export KELPOD_FBB_CONF=$work/adapter.conf

# The first start creates the data files, asking before each: exit status 2
# says the configuration is complete. A file limit keeps a daemon that
# loops on a question from filling the disk.
t0=$(now)
yes Y 2>/dev/null | (ulimit -f 20000; exec "$xfbbd" -i) > "$work/init.log" 2>&1
init_status=${PIPESTATUS[1]}
t_init=$(since "$t0")
if [ "$init_status" -ne 2 ]; then
  echo "FAIL: xfbbd -i ended with $init_status"; tail -20 "$work/init.log"; exit 1
fi

t0=$(now)
(ulimit -f 20000; exec "$xfbbd" -n -v) < /dev/null > "$work/daemon.log" 2>&1 &
daemon=$!
listening() { grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp; }
for _ in $(seq 200); do listening && break; kill -0 "$daemon" 2>/dev/null || break; sleep 0.05; done
if ! listening; then
  echo "FAIL: the daemon does not listen"; tail -20 "$work/daemon.log"; exit 1
fi
t_up=$(since "$t0")

# --- The telnet user. Everything received goes to the transcript; after
# each line sent, the test waits for the next prompt.
transcript=$work/transcript
exec 3<>"/dev/tcp/127.0.0.1/$port"
cat <&3 > "$transcript" &
cat_pid=$!
# Whether the transcript ends with the bytes of $1 (compared in hex, as a
# command substitution would drop a final line feed).
hex() { od -An -tx1 | tr -d ' \n'; }
ends_with() { [ "$(tail -c "${#1}" "$transcript" | hex)" = "$(printf '%s' "$1" | hex)" ]; }
size() { stat -c %s "$transcript"; }
# Waits (10 s at most) until the transcript holds `count` whole prompt lines.
prompt=""
wait_prompts() {
  local count=$1 end=$((SECONDS + 10))
  while [ $SECONDS -lt $end ]; do
    if [ "$(grep -acxF "$prompt"$'\r' "$transcript")" -ge "$count" ] && ends_with $'>\r\n'; then
      return 0
    fi
    sleep 0.01
  done
  return 1
}

t0=$(now)
for _ in $(seq 500); do grep -aq 'Callsign :' "$transcript" && break; sleep 0.01; done
printf 'n0call-7\r' >&3
# The first prompt: the line that ends the greeting, once output rests.
for _ in $(seq 500); do
  if ends_with $'>\r\n'; then
    before=$(size); sleep 0.05; [ "$(size)" = "$before" ] && break
  fi
  sleep 0.01
done
prompt=$(tail -n 1 "$transcript" | tr -d '\r\n')
case $prompt in
  *'>') ;;
  *) echo "FAIL: no BBS prompt after login"; cat -A "$transcript" | tail -20; exit 1 ;;
esac
t_login=$(since "$t0")

t0=$(now)
starts=()
ends=()
for i in "${!typed[@]}"; do
  [ "$i" -eq 5 ] && break_help "$work/bbs"
  starts[i]=$(size)
  printf '%s\r' "${typed[$i]}" >&3
  if ! wait_prompts $((i + 2)); then
    fail "'${typed[$i]}': no prompt came back"; cat -A "$transcript" | tail -20; break
  fi
  ends[i]=$(( $(size) - ${#prompt} - 2 ))
done
t_requests=$(since "$t0")
printf 'B\r' >&3
for _ in $(seq 100); do grep -aq 'welcome back' "$transcript" && break; sleep 0.01; done
exec 3>&-
stop_daemon   # its log is complete once it has ended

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
grep -a 'command = {' "$work/daemon.log" | grep -q '/97 N0CALL-7 0 ' ||
  fail "FBB did not run the PG program as expected"

echo "timings: init $t_init s, daemon listening $t_up s, login $t_login s," \
  "${#typed[@]} requests $t_requests s, total $(since "$t_start") s"
if [ "$failures" -ne 0 ]; then
  echo "--- daemon log"; tail -20 "$work/daemon.log"
  echo "$failures failed"
  exit 1
fi
echo "all passed"
