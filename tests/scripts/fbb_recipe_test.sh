#!/usr/bin/env bash
# The FBB wiring of README.md and the sysop's guide, run exactly as printed
# behind a real LinFBB: the marked blocks that name fbbgetconf link the
# adapters into the directories of an FBB whose fbb.conf is the test's own,
# the server line the guide gives is declared, and a user's `SP P97` with
# 97.119 must come back as kelpod answers it directly; the unwiring blocks
# must then take every link out again. Once with xfbbd as root (the
# adapters leave root themselves), once with xfbbd as the user that owns
# the FBB and the working directory. The installed package's paths
# (/usr/bin/kelpod-mail, /usr/bin/kelpod-fbb) are the built programs, laid
# over /usr/bin in a mount namespace of the test's own.
#   fbb_recipe_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
build_dir=$3

source "$(dirname "$0")/fbb_lib.bash"
[ -x "$build_dir/adapters/fbb/kelpod-mail" ] && [ -x "$build_dir/adapters/fbb/kelpod-fbb" ] ||
  { echo "FAIL: no adapters in $build_dir/adapters/fbb"; exit 1; }
[ "$(id -u)" -eq 0 ] || fbb_skip "laying the programs over /usr/bin and serving as another user need root"
[ -x /usr/sbin/fbbgetconf ] || fbb_skip "/usr/sbin/fbbgetconf (Debian package fbb) is not installed"
if [ -z "${KELPOD_RECIPE_TEST_MNTNS:-}" ]; then
  command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null ||
    fbb_skip "cannot make a mount namespace here"
  exec unshare -m --propagation private env KELPOD_RECIPE_TEST_MNTNS=1 bash "$0" "$@"
fi
fbb_namespace "$0" "$@"
t_start=$(now)
fbb_scratch

# /usr/bin as the package leaves it: the system's own with the two
# adapters added, seen by this namespace alone.
mkdir "$work/usr-bin" "$work/usr-bin.work"
ln -s "$build_dir/adapters/fbb/kelpod-mail" "$build_dir/adapters/fbb/kelpod-fbb" "$work/usr-bin/"
mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$work/usr-bin,workdir=$work/usr-bin.work" \
  /usr/bin || fbb_skip "cannot lay an overlay over /usr/bin here"

# The blocks that wire FBB (they make a link) and those that unwire it.
wiring=() unwiring=()
while IFS= read -r -d '' recipe; do
  case $recipe in
    *fbbgetconf*'ln -s'*) wiring+=("$recipe") ;;
    *fbbgetconf*'rm -f'*) unwiring+=("$recipe") ;;
  esac
done < <(bash "$source_dir/scripts/recipes.sh" installed "$source_dir/README.md" \
  "$source_dir/docs/sysop-guide.md")
[ "${#wiring[@]}" -gt 0 ] && [ "${#unwiring[@]}" -gt 0 ] ||
  { echo "FAIL: ${#wiring[@]} wiring and ${#unwiring[@]} unwiring blocks in the docs"; exit 1; }
server_line=$(grep -m1 -x 'server = P97 .*' "$source_dir/docs/sysop-guide.md")
[ -n "$server_line" ] || { echo "FAIL: the guide gives no server line"; exit 1; }

# run_recipes NAME BLOCK...: each block as root from a home of its own, as
# a sysop pastes it; it must succeed and find FBB set up.
run_recipes() {
  local name=$1 recipe
  shift
  for recipe in "$@"; do
    if ! (cd "$work/home" && bash -euo pipefail -c "$recipe") > "$work/recipe.out" 2>&1 ||
        grep -q 'set FBB up first' "$work/recipe.out"; then
      fail "$name: this block failed:"; printf '%s' "$recipe"; cat "$work/recipe.out"
    fi
  done
}

mkdir "$work/home"
fbb_working_dirs ''
export KELPOD_FBB_CONF=$work/adapter.conf
(cd "$work/direct" && "$program" @N0CALL '*97.119' > /dev/null)
fbb_as_read "$work/direct/N0CALL.OUT" > "$work/expected"

port=6300
for as in root user; do
  echo "--- xfbbd as $as"
  fbb=$work/fbb-$as
  port=$((port + 1))
  fbb_make "$fbb" "$port" "$server_line"
  run_recipes "$as" "${wiring[@]}"
  for link in "$fbb/server/kelpod-mail" "$fbb/pg/97"; do
    [ -L "$link" ] && [ -x "$link" ] || fail "$as: the recipes made no working $link"
  done
  xfbbd=/usr/sbin/xfbbd
  if [ "$as" = user ]; then
    # the daemon, its FBB and the working directory all that user's
    chown -R "$service_user:$service_user" "$fbb" "$work/bbs"
    printf '#!/bin/sh\nexec setpriv --reuid=%s --regid=%s --clear-groups %s "$@"\n' \
      "$service_user" "$service_user" /usr/sbin/xfbbd > "$work/xfbbd-as-user"
    chmod +x "$work/xfbbd-as-user"
    xfbbd=$work/xfbbd-as-user
  fi
  rm -f "$work/bbs"/*.log
  fbb_start "$work" "$port"
  transcript=$work/transcript-$as
  fbb_connect 3 "$transcript" "$port"
  fbb_login 3 "$transcript" n0call-7
  send_message 3 "$transcript" 97.119 || exit 1
  close_message 3 "$transcript" || fail "$as: no prompt after /EX"
  wait_listed 3 "$transcript" 1 || fail "$as: no answer came"
  rm -f "$work/mail".*
  read_mail 3 "$transcript" "$work/mail" || fail "$as: N0CALL could not read the mail"
  printf 'B\r' >&3
  sleep 0.2
  fbb_stop_readers
  fbb_stop
  exec 3>&-
  found=$(grep -lxF 'Part 97: 97.119' "$work"/mail.*.subject 2>/dev/null | head -1)
  if [ -z "$found" ]; then
    fail "$as: no answer to 97.119 arrived"
  elif cmp -s "$work/expected" "${found%.subject}"; then
    echo "ok   $as: 97.119 answered, $(wc -c < "${found%.subject}") bytes as kelpod wrote them"
  else
    fail "$as: the answer differs from the direct run's reply"
    diff <(cat -A "$work/expected") <(cat -A "${found%.subject}") | head -10
  fi
  [ "$as" = root ] && fbb_served_as_owner kelpod-mail.log
  run_recipes "$as" "${unwiring[@]}"
  left=$(find "$fbb/server" "$fbb/pg" -mindepth 1)
  [ -z "$left" ] && echo "ok   $as: unwired again" || fail "$as: the recipes left FBB wired: $left"
done

echo "timings: total $(since "$t_start") s"
if [ "$failures" -ne 0 ]; then
  echo "--- daemon log"; tail -20 "$work/daemon.log"
  echo "$failures failed"
  exit 1
fi
echo "all passed"
