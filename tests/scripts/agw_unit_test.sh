#!/usr/bin/env bash
# kelpod-agw's systemd units as built: systemd-analyze verify accepts each;
# kelpod-agw has no network of its own and its exposure is 0.2 or lower; it
# reaches the TNC through the socket that the proxy serves, which only the
# user kelpod may connect to; it starts after Dire Wolf and is off until
# the sysop gives the station's call sign.
#   bash agw_unit_test.sh <kelpod> <source-dir> <build-dir>
set -euo pipefail
build=$3
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }
units=$(mktemp -d)
trap 'rm -rf "$units"' EXIT
cp "$build/systemd/kelpod-agw-tnc.socket" "$build/systemd/kelpod-agw-tnc.service" "$units/"
# the installed path is not there yet: the built program stands in for it
sed "s|^ExecStart=[^ ]*/kelpod-agw |ExecStart=$build/adapters/agw/kelpod-agw |" \
  "$build/systemd/kelpod-agw.service" > "$units/kelpod-agw.service"
for unit in kelpod-agw.service kelpod-agw-tnc.socket kelpod-agw-tnc.service; do
  report=$(systemd-analyze verify --man=no "$units/$unit" 2>&1) || true
  [ -z "$report" ] || { echo "systemd-analyze verify $unit: $report"; exit 1; }
done
exposure() {
  systemd-analyze security --offline=yes "$units/$1" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'
}
agw=$(exposure kelpod-agw.service) proxy=$(exposure kelpod-agw-tnc.service)
[ -n "$agw" ] && [ -n "$proxy" ] || { echo "no exposure level"; exit 1; }
awk -v e="$agw" 'BEGIN { exit !(e <= 0.2) }' || { echo "kelpod-agw's exposure $agw, more than 0.2"; exit 1; }

has() {  # has UNIT SETTING...: each a whole line of the unit
  local unit=$1; shift
  for setting in "$@"; do
    grep -qx -- "$setting" "$units/$unit" || { echo "$unit: no $setting"; exit 1; }
  done
}
has kelpod-agw.service 'PrivateNetwork=yes' 'RestrictAddressFamilies=AF_UNIX' 'IPAddressDeny=any' \
  'Wants=kelpod-agw-tnc.socket' 'After=kelpod-agw-tnc.socket direwolf.service' \
  'Environment=KELPOD_CALL=' 'MemoryMax=.*' 'TasksMax=.*' 'WantedBy=multi-user.target'
has kelpod-agw-tnc.socket 'SocketUser=kelpod' 'SocketGroup=kelpod' 'SocketMode=0600'
has kelpod-agw-tnc.service 'Environment=KELPOD_TNC=127.0.0.1:8000' \
  'ExecStart=/lib/systemd/systemd-socket-proxyd ${KELPOD_TNC}' 'DynamicUser=yes' \
  'IPAddressDeny=any' 'IPAddressAllow=localhost'
# kelpod-agw connects where the socket listens
socket=$(sed -n 's/^ListenStream=//p' "$units/kelpod-agw-tnc.socket")
grep -q "^ExecStart=.* -u $socket " "$units/kelpod-agw.service" ||
  { echo "kelpod-agw does not reach the TNC at $socket"; exit 1; }
# the socket and the proxy are pulled in, never enabled on their own
! grep -q '^\[Install\]' "$units/kelpod-agw-tnc.socket" "$units/kelpod-agw-tnc.service" ||
  { echo "the socket or the proxy can be enabled on its own"; exit 1; }
# with no call sign given, kelpod-agw starts no one
if "$build/adapters/agw/kelpod-agw" -c "" -d "$units" 2>/dev/null; then echo "started with no call"; exit 1; fi
echo "units verified; exposure: kelpod-agw $agw, the proxy $proxy"
