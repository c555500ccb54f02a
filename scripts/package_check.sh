#!/usr/bin/env bash
# Builds the Debian package from this tree and checks it as a sysop would
# meet it:
#   1. dpkg-buildpackage (the fast unit and end-to-end tests run inside);
#   2. lintian: no error and no warning;
#   3. as root, on a machine where kelpod is not installed: dpkg -i; kelpod
#      answers 97.119 from /var/lib/kelpod as the user kelpod; a session over
#      the socket unit's own ExecStart answers (systemd-socket-activate
#      stands in for systemd); systemd-analyze verify accepts the units and
#      logrotate its settings; then, kelpod-agw enabled as a sysop does,
#      dpkg --purge leaves no kelpod file behind, the unit's link included
#      (the system user stays, as policy wants); a first install
#      beside a sysop's /var/lib/kelpod neither writes it nor purges it;
#   4. the package of the release before (built from git history) installed,
#      a conffile and the working directory changed as a sysop would, then
#      this package installed over it: both kept, the programs new.
# The package's version is scripts/version.sh's (a snapshot past a release).
#   scripts/package_check.sh [output-dir]    (the .deb is kept there)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-}
jobs=${KELPOD_PACKAGE_JOBS:-4}

bash scripts/deps.sh dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian \
  cmake:cmake /usr/include/gtest/gtest.h:libgtest-dev \
  systemd-analyze:systemd systemd-socket-activate:systemd logrotate:logrotate

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
say() { printf '== %s\n' "$*"; }

# The tree as it stands, uncommitted changes included, without build output.
mkdir "$work/kelpod"
git ls-files -co --exclude-standard -z | tar -cf - --null -T - | tar -xf - -C "$work/kelpod"

# The package's version is the project's: debian/changelog names the
# release, and a snapshot gets an entry of its own in the copy built here.
version=$(bash scripts/version.sh)
release=${version%%+*}
changelog=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "$changelog" = "$release" ] || {
  echo "package_check: debian/changelog names $changelog, CMakeLists.txt $release" >&2; exit 1; }
if [ "$version" != "$release" ]; then
  { printf 'kelpod (%s) UNRELEASED; urgency=medium\n\n' "$version"
    printf '  * Snapshot of %s.\n\n' "$(git rev-parse --short=7 HEAD)"
    printf ' -- Kelpod developers <maintainers@kelpod.example>  %s\n\n' "$(date -R)"
    cat debian/changelog; } > "$work/kelpod/debian/changelog"
fi

say "dpkg-buildpackage $version"
start=$SECONDS
if ! (cd "$work/kelpod" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b \
        > "$work/build.log" 2>&1); then
  tail -n 60 "$work/build.log"
  echo "package_check: the package did not build" >&2
  exit 1
fi
deb=$(ls "$work"/kelpod_*_*.deb)
echo "built $(basename "$deb") in $((SECONDS - start)) s;" \
  "$(grep -o '[0-9]*% tests passed.*' "$work/build.log" || echo 'no tests run')"
[ -z "$out" ] || { mkdir -p "$out"; cp "$deb" "$out/"; }

say "lintian"
lintian --fail-on error,warning --info "$work"/kelpod_*.changes 2>/dev/null ||
  { echo "package_check: lintian found errors or warnings" >&2; exit 1; }
echo "no error, no warning"

if [ "$(id -u)" -ne 0 ]; then
  echo "package_check: not root: the package is not installed and tried (skipped)"
  exit 0
fi

# One check at a time on a machine: it installs and purges the package.
exec 9> /var/lock/kelpod-package-check.lock
flock 9
if dpkg-query -W -f '${Status}' kelpod 2>/dev/null | grep -qv 'not-installed'; then
  echo "package_check: kelpod is installed here; this check installs and purges it," \
       "so it runs only where it is not" >&2
  exit 1
fi
if [ -e /var/lib/kelpod ]; then
  echo "package_check: /var/lib/kelpod exists here; the check would purge it" >&2
  exit 1
fi

# Files whose names say kelpod: the same list must come back after the
# purge. man-db's cache of formatted pages is its own (reading a page, as
# systemd-analyze verify does, fills it; man-db clears it).
leftovers() {
  find /etc /usr /lib /var /opt /srv -xdev -path /var/cache/man -prune -o \
    -iname '*kelpod*' -print 2>/dev/null | sort
}
leftovers > "$work/before"

dpkg_retry() {  # dpkg, waiting for another one to finish with its lock
  local tries=0
  until dpkg "$@" > "$work/dpkg.log" 2>&1; do
    if grep -q 'lock' "$work/dpkg.log" && [ $tries -lt 60 ]; then
      tries=$((tries + 1)); sleep 5; continue
    fi
    cat "$work/dpkg.log"; return 1
  done
}
purge() { dpkg_retry --purge kelpod; }
trap 'purge || true; rm -rf "$work"' EXIT

say "dpkg -i"
dpkg_retry -i "$deb"
dpkg -L kelpod | sort > "$work/files"
for file in /usr/bin/kelpod /usr/bin/kelpod-session /usr/bin/kelpod-agw /usr/bin/kelpod-fbb /usr/bin/kelpod-logcut \
            /usr/share/man/man1/kelpod.1.gz /usr/share/kelpod/sample/KELPOD.CFG \
            /lib/systemd/system/kelpod-session.socket /lib/systemd/system/kelpod-session@.service \
            /lib/systemd/system/kelpod-agw.service /lib/systemd/system/kelpod-agw-tnc.socket \
            /lib/systemd/system/kelpod-agw-tnc.service \
            /usr/lib/sysusers.d/kelpod.conf /etc/logrotate.d/kelpod /etc/kelpod/fbb.conf; do
  grep -qx "$file" "$work/files" || { echo "package_check: not in the package: $file" >&2; exit 1; }
done
conffiles=$(dpkg-query -W -f '${Conffiles}' kelpod)
for file in /etc/kelpod/fbb.conf /etc/logrotate.d/kelpod; do
  grep -q " $file " <<<"$conffiles" || { echo "package_check: not a conffile: $file" >&2; exit 1; }
done
getent passwd kelpod >/dev/null || { echo "package_check: no user kelpod" >&2; exit 1; }
[ "$(stat -c %U /var/lib/kelpod/P97/PART97.TXT)" = kelpod ] ||
  { echo "package_check: the sample in /var/lib/kelpod is not the user kelpod's" >&2; exit 1; }
echo "installed: $(grep -c . "$work/files") paths; /var/lib/kelpod holds the sample"

say "kelpod answers 97.119 from /var/lib/kelpod"
# The same answer as the package build's own kelpod gives on the sample.
mkdir "$work/sample"
cp -R "$work/kelpod/sample/." "$work/sample/"
(cd "$work/sample" && "$work/kelpod/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/src/kelpod" \
   @N0CALL '*97.119' > /dev/null)
(cd /var/lib/kelpod && setpriv --reuid=kelpod --regid=kelpod --clear-groups \
   kelpod @N0CALL '*97.119' > /dev/null)
cmp /var/lib/kelpod/N0CALL.OUT "$work/sample/N0CALL.OUT" ||
  { echo "package_check: the installed kelpod answered otherwise" >&2; exit 1; }
rm /var/lib/kelpod/N0CALL.OUT
echo "N0CALL.OUT: $(wc -c < "$work/sample/N0CALL.OUT") bytes, as expected"

say "the recipes of README.md and the guide, as printed"
# Every block marked for an installed package runs as it stands, as root,
# against an FBB whose settings are the test's own: each must succeed, the
# links it makes into FBB's directories must be real, and those it takes
# out must go.
mkdir -p "$work/fbb/sdir" "$work/fbb/pg" "$work/home"
printf 'version = FBB7.0.11\nsdir = %s\npg = %s\n' "$work/fbb/sdir" "$work/fbb/pg" \
  > "$work/fbb/fbb.conf"
recipes=0 linked=0
while IFS= read -r -d '' recipe; do
  recipes=$((recipes + 1))
  if ! (cd "$work/home" && FBBCONF=$work/fbb/fbb.conf bash -euo pipefail -c "$recipe") \
        > "$work/recipe.out" 2>&1 || grep -q 'set FBB up first' "$work/recipe.out"; then
    printf '%s' "$recipe"; cat "$work/recipe.out"
    echo "package_check: recipe $recipes failed" >&2; exit 1
  fi
  for link in "$work"/fbb/sdir/* "$work"/fbb/pg/*; do
    [ -L "$link" ] || continue
    [ -x "$link" ] || { echo "package_check: recipe $recipes: $link leads nowhere" >&2; exit 1; }
    linked=$((linked + 1))
  done
done < <(bash scripts/recipes.sh installed README.md docs/sysop-guide.md)
[ -z "$(find "$work/fbb/sdir" "$work/fbb/pg" -mindepth 1)" ] ||
  { ls -l "$work/fbb"/*; echo "package_check: the recipes left FBB wired" >&2; exit 1; }
[ "$recipes" -gt 0 ] && [ "$linked" -gt 0 ] ||
  { echo "package_check: $recipes recipes, $linked links into FBB" >&2; exit 1; }
rm -f /var/lib/kelpod/N0CALL.OUT
echo "$recipes recipes ran as printed; FBB wired and unwired again"

say "an upgrade keeps the sysop's files"
printf 'The sysop of N0BBS\r\n' > /var/lib/kelpod/P97/KELPOD.TRL
dpkg_retry -i "$deb"
[ "$(cat /var/lib/kelpod/P97/KELPOD.TRL)" = $'The sysop of N0BBS\r' ] ||
  { echo "package_check: installing again overwrote KELPOD.TRL" >&2; exit 1; }
cp "$work/kelpod/sample/P97/KELPOD.TRL" /var/lib/kelpod/P97/KELPOD.TRL
echo "installed again: KELPOD.TRL as the sysop left it"

say "a session over the socket unit's ExecStart"
unit=/lib/systemd/system/kelpod-session@.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
read -r -a command <<< "$exec_start"
user=$(sed -n 's/^User=//p' "$unit")
answered=
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  setpriv --reuid="$user" --regid="$user" --clear-groups \
    systemd-socket-activate --inetd --accept --listen="127.0.0.1:$port" -- "${command[@]}" \
    2> "$work/activate.log" &
  activator=$!
  for _ in $(seq 1 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 $activator 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $activator 2>/dev/null; then
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    # as a node sends it: the user's callsign first, then the user's lines
    printf 'N0CALL-7\r\n97.119\rB\r' >&3
    timeout 20 cat <&3 > "$work/session.out" || true
    exec 3<&-
    kill $activator 2>/dev/null || true
    wait $activator 2>/dev/null || true
    answered=yes
    break
  fi
  wait $activator 2>/dev/null || true  # the port was taken: another one
done
[ -n "$answered" ] || { cat "$work/activate.log"; echo "package_check: no socket" >&2; exit 1; }
session=$(tr -d '\r' < "$work/session.out")
[[ "$session" == "Callsign:"$'\n'* ]] ||
  { echo "package_check: the session did not ask for the callsign first" >&2; exit 1; }
reply=$(tr -d '\r' < "$work/sample/N0CALL.OUT")
[[ "$session" == *"$reply"* ]] || {
  printf '%s\n' "$session" | head -n 20
  echo "package_check: the session did not send section 97.119" >&2
  exit 1
}
echo "the session sent section 97.119 ($(wc -c < "$work/session.out") bytes in all)"

say "logrotate, as installed, rotates ERROR.LOG"
# a failing run first: a read-only trailer fails every help request
chmod u-w /var/lib/kelpod/P97/KELPOD.TRL
(cd /var/lib/kelpod && setpriv --reuid=kelpod --regid=kelpod --clear-groups \
   kelpod @N0CALL '*?' > /dev/null)
chmod u+w /var/lib/kelpod/P97/KELPOD.TRL
rm -f /var/lib/kelpod/N0CALL.OUT
logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/kelpod
if [ -s /var/lib/kelpod/ERROR.LOG ] ||
   ! grep -q '^\*\*\* Kelpod \*\*\* Execution error # 75' /var/lib/kelpod/ERROR.LOG.1; then
  ls -l /var/lib/kelpod
  echo "package_check: ERROR.LOG was not rotated" >&2
  exit 1
fi
echo "the record is in ERROR.LOG.1, ERROR.LOG is empty"

say "systemd-analyze verify, logrotate -d"
man=yes; command -v man >/dev/null 2>&1 || man=no
verify=$(systemd-analyze verify --man=$man /lib/systemd/system/kelpod-session.socket \
           /lib/systemd/system/kelpod-session@.service /lib/systemd/system/kelpod-agw.service \
           /lib/systemd/system/kelpod-agw-tnc.socket /lib/systemd/system/kelpod-agw-tnc.service 2>&1) || true
[ -z "$verify" ] || { echo "$verify"; echo "package_check: systemd-analyze verify" >&2; exit 1; }
logrotate -d /etc/logrotate.d/kelpod > "$work/logrotate.log" 2>&1 ||
  { cat "$work/logrotate.log"; echo "package_check: logrotate -d" >&2; exit 1; }
! grep -qi '^error' "$work/logrotate.log" ||
  { cat "$work/logrotate.log"; echo "package_check: logrotate -d" >&2; exit 1; }
for shown in "$unit" /lib/systemd/system/kelpod-agw.service /lib/systemd/system/kelpod-agw-tnc.service; do
  systemd-analyze security --offline=yes "$shown" 2>/dev/null | tail -n 1
done

say "dpkg --purge"
# kelpod-agw enabled as the sysop does it: the purge takes the link too
systemctl enable kelpod-agw.service > /dev/null 2>&1 || true
wanted=/etc/systemd/system/multi-user.target.wants/kelpod-agw.service
[ -L "$wanted" ] || { echo "package_check: systemctl enable kelpod-agw made no $wanted" >&2; exit 1; }
purge
trap 'rm -rf "$work"' EXIT
leftovers > "$work/after"
if ! diff "$work/before" "$work/after"; then
  echo "package_check: the purge left these behind" >&2
  exit 1
fi
getent passwd kelpod >/dev/null && echo "kept: the system user kelpod (never removed on purge)"
echo "nothing else left"

say "a first install beside a sysop's /var/lib/kelpod"
mkdir /var/lib/kelpod
printf 'P97/\r\nRULES.TXT\r\n' > /var/lib/kelpod/KELPOD.CFG
trap 'purge || true; rm -rf /var/lib/kelpod "$work"' EXIT
dpkg_retry -i "$deb"
[ "$(ls -A /var/lib/kelpod)" = KELPOD.CFG ] &&
  [ "$(cat /var/lib/kelpod/KELPOD.CFG)" = $'P97/\r\nRULES.TXT\r' ] ||
  { ls -lA /var/lib/kelpod; echo "package_check: the install wrote into a sysop's directory" >&2; exit 1; }
purge
[ "$(ls -A /var/lib/kelpod)" = KELPOD.CFG ] ||
  { ls -lA /var/lib/kelpod; echo "package_check: the purge took a sysop's directory" >&2; exit 1; }
rm -rf /var/lib/kelpod
trap 'rm -rf "$work"' EXIT
echo "the sample stayed out of it, and the purge left it as it was"

say "an upgrade from the release before keeps every conffile and the sysop's files"
previous=$(bash scripts/version.sh --previous)
mkdir -p "$work/previous/kelpod"
git archive "$previous" | tar -xf - -C "$work/previous/kelpod"
if ! (cd "$work/previous/kelpod" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        dpkg-buildpackage -us -uc -b > "$work/previous.log" 2>&1); then
  tail -n 40 "$work/previous.log"
  echo "package_check: the release before ($previous) did not build" >&2
  exit 1
fi
old_deb=$(ls "$work"/previous/kelpod_*_*.deb)
old_version=$(dpkg-deb -f "$old_deb" Version)
trap 'purge || true; rm -rf "$work"' EXIT
dpkg_retry -i "$old_deb"
# the sysop's changes: a conffile, a file of the working directory, a reply
printf '# kept by the sysop\n' >> /etc/kelpod/fbb.conf
cp /etc/kelpod/fbb.conf "$work/fbb.conf.sysop"
printf 'The sysop of N0BBS\r\n' > /var/lib/kelpod/P97/KELPOD.TRL
(cd /var/lib/kelpod && setpriv --reuid=kelpod --regid=kelpod --clear-groups \
   kelpod @N0CALL '*97.119' > /dev/null)
find /var/lib/kelpod -type f -exec sha256sum {} + | sort > "$work/workdir.before"
# as apt-get does for a sysop who keeps the conffiles changed
dpkg_retry --force-confold -i "$deb"
[ "$(dpkg-query -W -f '${Version}' kelpod)" = "$version" ] ||
  { echo "package_check: $old_version was not upgraded to $version" >&2; exit 1; }
cmp -s /etc/kelpod/fbb.conf "$work/fbb.conf.sysop" ||
  { echo "package_check: the upgrade changed the sysop's /etc/kelpod/fbb.conf" >&2; exit 1; }
find /var/lib/kelpod -type f -exec sha256sum {} + | sort > "$work/workdir.after"
diff "$work/workdir.before" "$work/workdir.after" ||
  { echo "package_check: the upgrade changed the sysop's working directory" >&2; exit 1; }
for file in /usr/bin/kelpod /lib/systemd/system/kelpod-session@.service /etc/logrotate.d/kelpod; do
  cmp -s "$file" "$work/kelpod/debian/kelpod$file" ||
    { echo "package_check: $file is not the new package's" >&2; exit 1; }
done
(cd /var/lib/kelpod && setpriv --reuid=kelpod --regid=kelpod --clear-groups \
   kelpod @N0CALL '*97.119' > /dev/null)
grep -q '^97\.119 ' /var/lib/kelpod/N0CALL.OUT ||
  { echo "package_check: the upgraded kelpod did not answer 97.119" >&2; exit 1; }
# Removed while FBB still names the server: the removal says so.
printf 'server = P97 kelpod-mail Part 97 rules by mail\n' > "$work/fbb.conf"
FBBCONF=$work/fbb.conf dpkg_retry --remove kelpod
grep -q 'still names Kelpod' "$work/dpkg.log" ||
  { cat "$work/dpkg.log"; echo "package_check: no warning at removal while FBB names kelpod-mail" >&2; exit 1; }
purge
trap 'rm -rf "$work"' EXIT
leftovers > "$work/after"
diff "$work/before" "$work/after" ||
  { echo "package_check: the purge after the upgrade left these behind" >&2; exit 1; }
echo "$old_version -> $version: the sysop's fbb.conf, KELPOD.TRL and reply kept, the programs new"
