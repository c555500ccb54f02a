#!/usr/bin/env bash
# The systemd units as built: systemd-analyze verify accepts them, the
# session's exposure is 0.2 or lower, and the limits that keep a storm of
# connections from stopping the socket, or a session from growing, are set.
#   bash units_test.sh <kelpod> <source-dir> <build-dir>
set -euo pipefail
build=$3
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }
units=$(mktemp -d)
trap 'rm -rf "$units"' EXIT
cp "$build/systemd/kelpod-session.socket" "$units/"
# the installed path is not there yet: the built program stands in for it
sed "s|^ExecStart=[^ ]*/kelpod-session |ExecStart=$build/adapters/session/kelpod-session |" \
  "$build/systemd/kelpod-session@.service" > "$units/kelpod-session@.service"
report=$(systemd-analyze verify --man=no "$units/kelpod-session.socket" \
           "$units/kelpod-session@.service" 2>&1) || true
[ -z "$report" ] || { echo "systemd-analyze verify: $report"; exit 1; }
exposure=$(systemd-analyze security --offline=yes "$units/kelpod-session@.service" 2>/dev/null |
             sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || { echo "no exposure level"; exit 1; }
awk -v e="$exposure" 'BEGIN { exit !(e <= 0.2) }' || { echo "exposure $exposure, more than 0.2"; exit 1; }
for setting in MaxConnections=32 TriggerLimitIntervalSec=0 TriggerLimitBurst=0; do
  grep -qx "$setting" "$units/kelpod-session.socket" || { echo "socket: no $setting"; exit 1; }
done
for setting in 'MemoryMax=.*' 'TasksMax=.*' 'RuntimeMaxSec=.*'; do
  grep -qx "$setting" "$units/kelpod-session@.service" || { echo "service: no $setting"; exit 1; }
done
echo "units verified, exposure $exposure"
