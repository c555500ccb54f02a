#!/usr/bin/env bash
# kelpod-agw's systemd unit as built: systemd-analyze verify accepts it, it
# starts after Dire Wolf, it is off until the sysop gives the station's call
# sign, and its exposure stays at the level that reaching a TNC over TCP
# leaves (0.9: the network and Internet sockets, which a session never has).
#   bash agw_unit_test.sh <kelpod> <source-dir> <build-dir>
set -euo pipefail
build=$3
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }
units=$(mktemp -d)
trap 'rm -rf "$units"' EXIT
sed "s|^ExecStart=[^ ]*/kelpod-agw |ExecStart=$build/adapters/agw/kelpod-agw |" \
  "$build/systemd/kelpod-agw.service" > "$units/kelpod-agw.service"
report=$(systemd-analyze verify --man=no "$units/kelpod-agw.service" 2>&1) || true
[ -z "$report" ] || { echo "systemd-analyze verify: $report"; exit 1; }
exposure=$(systemd-analyze security --offline=yes "$units/kelpod-agw.service" 2>/dev/null |
             sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || { echo "no exposure level"; exit 1; }
awk -v e="$exposure" 'BEGIN { exit !(e <= 0.9) }' || { echo "exposure $exposure, more than 0.9"; exit 1; }
for setting in 'After=direwolf.service.*' 'Environment=KELPOD_CALL=' 'MemoryMax=.*' 'TasksMax=.*'; do
  grep -qx "$setting" "$units/kelpod-agw.service" || { echo "service: no $setting"; exit 1; }
done
# with no call sign given, kelpod-agw starts no one
if "$build/adapters/agw/kelpod-agw" -c "" -d "$units" 2>/dev/null; then echo "started with no call"; exit 1; fi
echo "unit verified, exposure $exposure"
