#!/usr/bin/env bash
# The ten questions of bytes_table.sh on the air: each asked by a user
# station over the simulated 1200-baud channel of tests/radio (two Dire Wolf
# TNCs at their defaults) of kelpod-agw, with the bytes and the seconds from
# the request's last byte sent to the answer's last byte received (the
# prompt after it), before (whole sections) and after (the best request).
# Each request is asked once, on a link of its own. Needs root, direwolf
# and unshare.
#
#   bench/air_table.sh [TEXT_DIR]   (as bytes_table.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/answers_setup.sh
BuildPrograms kelpod kelpod-session kelpod-agw

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MakeWorkingDirectory "$work/bbs"
[ "$(id -u)" -ne 0 ] || { chown -R 65534:65534 "$work/bbs"; chmod 755 "$work"; }

unshare -n python3 - "$PWD/$build" "$work" "$text_dir" "$PWD" <<'PY'
import os, re, subprocess, sys, time
build, work, text_dir, source = sys.argv[1:5]
sys.path.insert(0, os.path.join(source, "tests/radio"))
import rig
# the questions, as bytes_table.sh asks them
with open(os.path.join(source, "bench/bytes_table.sh")) as table:
    exec(re.search(r"^questions = \[.*?^\]$", table.read(), re.S | re.M).group(0))
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
bbs = os.path.join(work, "bbs")
channel = rig.Rig(work, [("a", "N0CALL-1", 7, 40, 3), ("b", "N0CALL-9", 10, 63, 4)])
agw = subprocess.Popen([f"{build}/adapters/agw/kelpod-agw", "-c", "N0CALL-7", "-n", "8010",
                        "-d", bbs, "-l", "/dev/null", "-s", f"{build}/adapters/session/kelpod-session",
                        "--", "-k", f"{build}/src/kelpod"])
time.sleep(2)
measured = {}

def ask(request):
    if request not in measured:
        user = rig.User(8000, "N0CALL-1")
        user.connect("N0CALL-7")
        user.until(b"97>\r", 60)
        after = len(user.received)
        user.send(request.encode() + b"\r")
        sent = time.monotonic()
        user.until(b"97>\r", 1200, after)
        measured[request] = (len(user.received) - after - 4, user.last_byte - sent)
        user.send(b"B\r")
        user.until(None, 600)
        user.close()
    return measured[request]

try:
    print(f"Text: {text_dir}/PART97.TXT; seconds on the air, Dire Wolf defaults\n")
    print("| Question | Before | Bytes | s | After | Bytes | s |")
    print("|---|---|---:|---:|---|---:|---:|")
    for question, before, after in questions:
        b, bs = ask(before[0])
        a, as_ = ask(after[0])
        print(f"| {question} | `{before[0]}` | {b:,} | {bs:.1f} | `{after[0]}` | {a:,} | {as_:.1f} |",
              flush=True)
finally:
    agw.terminate()
    agw.wait()
    channel.close()
PY
