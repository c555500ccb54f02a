#!/usr/bin/env bash
# The on-air tests in a network namespace of their own, so that the TNCs'
# ports meet no one else's; skipped where Dire Wolf, systemd's socket proxy
# or a namespace cannot be had.
#   bash air_test.sh <build-dir> <source-dir>
set -euo pipefail
command -v direwolf >/dev/null 2>&1 || { echo "skipped: direwolf is not installed"; exit 77; }
command -v unshare >/dev/null 2>&1 || { echo "skipped: unshare is not installed"; exit 77; }
unshare -n true 2>/dev/null || { echo "skipped: no network namespace (needs root)"; exit 77; }
command -v ip >/dev/null 2>&1 || { echo "skipped: ip is not installed"; exit 77; }
command -v systemd-socket-activate >/dev/null 2>&1 ||
  { echo "skipped: systemd-socket-activate is not installed"; exit 77; }
proxy=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$1/systemd/kelpod-agw-tnc.service")
[ -x "$proxy" ] || { echo "skipped: $proxy is not installed"; exit 77; }
if [ "$(id -u)" -eq 0 ] &&
   ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$1/adapters/session/kelpod-session"; then
  echo "skipped: user 65534 cannot run the built programs"; exit 77
fi
exec unshare -n python3 "$(dirname "$0")/air_test.py" "$1" "$2"
