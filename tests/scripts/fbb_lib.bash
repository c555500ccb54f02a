# What the LinFBB tests share: a throw-away FBB on loopback inside a network
# namespace of its own, started and stopped by its process id, and a telnet
# user who types lines and waits for the BBS's prompt.
#   source fbb_lib.bash; fbb_namespace "$0" "$@"   (re-runs the script inside)
# Sourced, not run: the file name does not end in .sh.

fbb_skip() { echo "skipped: $*"; exit 77; }
source "$(dirname "${BASH_SOURCE[0]}")/service_user.bash"

# Finds xfbbd and re-runs the calling script inside `unshare -n`, where
# only loopback exists, so nothing outside the test can reach the daemon.
fbb_namespace() {
  xfbbd=$(command -v xfbbd || true)
  [ -z "$xfbbd" ] && [ -x /usr/sbin/xfbbd ] && xfbbd=/usr/sbin/xfbbd
  [ -n "$xfbbd" ] || fbb_skip "xfbbd (Debian package fbb) is not installed"
  [ -d /etc/ax25/fbb/lang ] || fbb_skip "the fbb package's sample files are not in /etc/ax25/fbb"
  if [ -z "${KELPOD_FBB_TEST_NETNS:-}" ]; then
    command -v unshare >/dev/null && command -v ip >/dev/null ||
      fbb_skip "unshare and ip are needed for a private network"
    local script=$1
    shift
    if unshare -n true 2>/dev/null; then
      exec unshare -n env KELPOD_FBB_TEST_NETNS=1 bash "$script" "$@"
    elif unshare -rn true 2>/dev/null; then
      exec unshare -rn env KELPOD_FBB_TEST_NETNS=1 bash "$script" "$@"
    fi
    fbb_skip "cannot make a network namespace here"
  fi
  ip link set lo up || { echo "FAIL: cannot bring up loopback"; exit 1; }
}

# A scratch directory $work, removed at the end with the daemon and the
# telnet readers stopped first; fail counts a failure and says what it was.
fbb_scratch() {
  work=$(mktemp -d)
  trap 'fbb_stop_readers; fbb_stop; rm -rf "$work"' EXIT
  failures=0
}
# Two identical working directories, $work/bbs behind the BBS and
# $work/direct for the direct runs, copies of the sample whose trailer ends
# with the bytes given (printf's format), and the adapters' settings file
# $work/adapter.conf naming kelpod $program and the BBS's directory.
fbb_working_dirs() {
  local dir
  for dir in bbs direct; do
    cp -R "$source_dir/sample" "$work/$dir"
    # shellcheck disable=SC2059
    printf "$1" >> "$work/$dir/P97/KELPOD.TRL"
  done
  printf 'kelpod = %s\nworkdir = %s\ntimeout = 20\n' "$program" "$work/bbs" > "$work/adapter.conf"
  service_reaches "$program"
  service_dir "$work/bbs" "$work/direct"
}

fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# fbb_as_read FILE: a reply file as a user reads it in FBB's mail: every
# line ending in CR LF, a line that begins with /EX or /AB with a space in
# front (FBB's import cannot carry it otherwise).
fbb_as_read() {
  awk 'BEGIN { RS = "\r\n|\r|\n" }
       { sub(/^\/[Ee][Xx]/, " &"); sub(/^\/[Aa][Bb]/, " &"); printf "%s\r\n", $0 }' "$1"
}

# With a daemon of root's (as the tests run in CI): the adapter read the
# user's words, ran kelpod and wrote its files as the working directory's
# owner, never as root. $1: the adapter's log, which must be there.
fbb_served_as_owner() {
  [ "$(id -u)" -eq 0 ] || return 0
  [ -e "$work/bbs/$1" ] || fail "no $1 in the working directory"
  local made
  for made in "$1" ERROR.LOG .kelpod.lock; do
    [ ! -e "$work/bbs/$made" ] || [ "$(stat -c %u "$work/bbs/$made")" = "$service_user" ] ||
      fail "$made was made as $(stat -c %U "$work/bbs/$made"), not as the directory's owner"
  done
}

now() { echo "${EPOCHREALTIME/,/.}"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# Writes a complete FBB into $1 (configuration, data folders, pg and server
# folders) with one telnet port on 127.0.0.1:$2 that lets any callsign in
# without a password. Lines of $3 are added to fbb.conf.
fbb_make() {
  local fbb=$1 port=$2 extra=${3:-}
  mkdir -p "$fbb/conf" "$fbb/pg" "$fbb/server"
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
sdir = $fbb/server
tdir = $fbb/pg
# New users start without paging (3616 less 32).
mask = 3584
askinfo = NO
$extra
EOF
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
  export FBBCONF=$fbb/fbb.conf
}

# Creates FBB's data files (the first start asks before each: exit status
# 2 says the configuration is complete), then starts the daemon and waits
# until it listens on port $2. Logs go to $1/init.log and $1/daemon.log. A
# file limit keeps a daemon that loops on a question from filling the disk.
fbb_daemon=""
fbb_start() {
  local logs=$1 port=$2 status
  yes Y 2>/dev/null | (ulimit -f 20000; exec "$xfbbd" -i) > "$logs/init.log" 2>&1
  status=${PIPESTATUS[1]}
  if [ "$status" -ne 2 ]; then
    echo "FAIL: xfbbd -i ended with $status"; tail -20 "$logs/init.log"; exit 1
  fi
  (ulimit -f 20000; exec "$xfbbd" -n -v) < /dev/null > "$logs/daemon.log" 2>&1 &
  fbb_daemon=$!
  local hex
  hex=$(printf '%04X' "$port")
  for _ in $(seq 200); do
    grep -qi ":$hex 00000000:0000 0A" /proc/net/tcp && return 0
    kill -0 "$fbb_daemon" 2>/dev/null || break
    sleep 0.05
  done
  echo "FAIL: the daemon does not listen"; tail -20 "$logs/daemon.log"; exit 1
}

# Stops the daemon by its process id: asked first, killed after 2.5 s.
fbb_stop() {
  [ -n "$fbb_daemon" ] || return 0
  kill "$fbb_daemon" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$fbb_daemon" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$fbb_daemon" 2>/dev/null
  wait "$fbb_daemon" 2>/dev/null
  fbb_daemon=""
}

# --- Telnet users. A user is a descriptor number and a transcript file;
# everything received goes to the transcript, read by a cat started here
# (its process id kept in fbb_readers for the cleanup).
fbb_readers=()
hex() { od -An -tx1 | tr -d ' \n'; }
# fbb_connect FD TRANSCRIPT PORT
fbb_connect() {
  eval "exec $1<>/dev/tcp/127.0.0.1/$3"
  cat <&"$1" > "$2" &
  fbb_readers+=($!)
}
fbb_stop_readers() {
  local pid
  for pid in "${fbb_readers[@]}"; do kill "$pid" 2>/dev/null; done
  fbb_readers=()
}
# Whether transcript $1 ends with the bytes of $2 (compared in hex, as a
# command substitution would drop a final line feed).
fbb_ends_with() { [ "$(tail -c "${#2}" "$1" | hex)" = "$(printf '%s' "$2" | hex)" ]; }
fbb_size() { stat -c %s "$1"; }

# fbb_login FD TRANSCRIPT CALL: logs in and waits (5 s at most) for the
# first prompt, the line that ends the greeting once output rests. Sets
# fbb_prompt to that prompt line.
fbb_prompt=""
fbb_login() {
  local fd=$1 transcript=$2 call=$3 before
  for _ in $(seq 500); do grep -aq 'Callsign :' "$transcript" && break; sleep 0.01; done
  printf '%s\r' "$call" >&"$fd"
  for _ in $(seq 500); do
    if fbb_ends_with "$transcript" $'>\r\n'; then
      before=$(fbb_size "$transcript"); sleep 0.05; [ "$(fbb_size "$transcript")" = "$before" ] && break
    fi
    sleep 0.01
  done
  fbb_prompt=$(tail -n 1 "$transcript" | tr -d '\r\n')
  case $fbb_prompt in
    *'>') ;;
    *) echo "FAIL: no BBS prompt after login"; cat -A "$transcript" | tail -20; exit 1 ;;
  esac
}

# The number of prompt lines in transcript $1. The prompt's leading "(N)"
# changes as the user's mail does; the rest of it stays.
fbb_prompts() {
  awk -v tail="${fbb_prompt#*) }" '{ sub(/^\([0-9]+\) /, "") } $0 == tail "\r" { n++ } END { print n + 0 }' "$1"
}

# fbb_wait_prompts TRANSCRIPT COUNT: waits (10 s at most) until the
# transcript holds COUNT whole prompt lines and ends with one.
fbb_wait_prompts() {
  local transcript=$1 count=$2 end=$((SECONDS + 10))
  while [ $SECONDS -lt $end ]; do
    if [ "$(fbb_prompts "$transcript")" -ge "$count" ] && fbb_ends_with "$transcript" $'>\r\n'; then
      return 0
    fi
    sleep 0.01
  done
  return 1
}

# --- Mail to the server P97, sent and read by a telnet user.
# Waits (10 s at most) until transcript $1 holds $3 lines with the text $2.
wait_count() {
  local end=$((SECONDS + 10))
  while [ $SECONDS -lt $end ]; do
    [ "$(grep -acF -- "$2" "$1")" -ge "$3" ] && return 0
    sleep 0.01
  done
  echo "FAIL: waited in vain for $3 times '$2'"; cat -A "$1" | tail -20
  return 1
}

# send_message FD TRANSCRIPT TITLE LINE...: everything but the closing /EX.
send_message() {
  local fd=$1 transcript=$2 titles
  shift 2
  titles=$(grep -acF 'Enter the title' "$transcript")
  printf 'SP P97\r' >&"$fd"
  wait_count "$transcript" 'Enter the title' $((titles + 1)) || return 1
  printf '%s\r' "$1" >&"$fd"
  wait_count "$transcript" 'Enter the text' $((titles + 1)) || return 1
  shift
  local line
  for line in "$@"; do printf '%s\r' "$line" >&"$fd"; done
}
# close_message FD TRANSCRIPT: sends /EX and waits for the prompt; by then
# FBB has run the server and taken its answers in.
close_message() {
  local count
  count=$(fbb_prompts "$2")
  printf '/EX\r' >&"$1"
  fbb_wait_prompts "$2" $((count + 1))
}

# listed FD TRANSCRIPT: lists the user's mail (LM) and prints the numbers
# of the messages from P97.
listed() {
  local start count
  start=$(fbb_size "$2")
  count=$(fbb_prompts "$2")
  printf 'LM\r' >&"$1"
  fbb_wait_prompts "$2" $((count + 1)) || return 1
  tail -c +$((start + 1)) "$2" | tr -d '\r' | awk '$1 ~ /^[0-9]+$/ && / P97 / { print $1 }' | sort -n
}
# wait_listed FD TRANSCRIPT COUNT: lists until COUNT answers are there (FBB
# takes MAIL.IN in a few messages at a time, between its users' turns).
wait_listed() {
  local end=$((SECONDS + 15))
  while [ $SECONDS -lt $end ]; do
    [ "$(listed "$1" "$2" | wc -l)" -ge "$3" ] && return 0
    sleep 0.05
  done
  return 1
}

# read_mail FD TRANSCRIPT OUT-PREFIX: reads every message from P97 in the
# user's mail with one R command; OUT-PREFIX.N gets the text of message N,
# OUT-PREFIX.N.subject its subject.
read_mail() {
  local fd=$1 transcript=$2 out=$3 start count numbers
  numbers=$(listed "$fd" "$transcript")
  [ -n "$numbers" ] || return 1
  # ten messages to an R command: FBB cuts a command line at 80 characters
  while read -r numbers; do
    start=$(fbb_size "$transcript")
    count=$(fbb_prompts "$transcript")
    printf 'R %s\r' "$numbers" >&"$fd"
    fbb_wait_prompts "$transcript" $((count + 1)) || return 1
    # a message's text: after the blank line that follows its read count, up
    # to the blank line in front of FBB's closing line
    tail -c +$((start + 1)) "$transcript" | awk -v out="$out" '
      /^Message #   : / { n = $4 + 0 }
      /^Subject     : / { subject = substr($0, 15); sub(/\r$/, "", subject) }
      in_text && index($0, "--- End of message#: " n " ") {
        printf "%s", text > (out "." n); close(out "." n)
        print subject > (out "." n ".subject"); close(out "." n ".subject")
        in_text = 0; next
      }
      in_text { if (started) text = text held "\n"; held = $0; started = 1; next }
      /^\(This message has been read/ { getline; in_text = 1; started = 0; text = ""; held = "" }'
  done < <(printf '%s\n' "$numbers" | paste -d' ' - - - - - - - - - - | sed 's/ *$//')
}
