#!/usr/bin/env bash
# The search "F word" beside kelpod's own scan of the same text: a generated
# regulation text (1 GB unless told otherwise, 1 GB = 1,000,000,000 bytes),
# kelpod asked for a section that is not there (it reads the whole file),
# and kelpod-session answering one search (which reads the whole file too,
# through kelpod's file table) and ending. In rounds that take turns, since
# the machine's load drifts; the median of each and of their ratios. The
# text is the one bench/run.sh scans.
#
#   bench/search.sh [size-in-MB]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-1000}
build=build-bench

bash scripts/deps.sh /usr/bin/time:time  # the peak resident size
bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DKELPOD_TESTS=OFF
cmake --build "$build" --target kelpod kelpod-session -j 2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf ' \r\nBIG.TXT\r\n' > "$work/KELPOD.CFG"  # the working directory, then the file
python3 bench/make_text.py "$work/BIG.TXT" "$size_mb"
mkdir "$work/small"
printf ' \r\nBIG.TXT\r\n' > "$work/small/KELPOD.CFG"
python3 bench/make_text.py "$work/small/BIG.TXT" 1
cat "$work/BIG.TXT" > /dev/null  # in the page cache for both
# run as root, kelpod-session becomes the working directory's owner
if [ "$(id -u)" -eq 0 ]; then chown -R nobody: "$work"; fi

python3 - "$PWD/$build" "$work" <<'PY'
import statistics, subprocess, sys, time
build, work = sys.argv[1:3]
kelpod = [f"{build}/src/kelpod", "@N0CALL", "*97.0"]
session = [f"{build}/adapters/session/kelpod-session", "-c", "N0CALL",
           "-k", f"{build}/src/kelpod", "-l", "/dev/null"]
def timed(command, data=b""):
    start = time.perf_counter()
    out = subprocess.run(command, input=data, cwd=work, capture_output=True, check=True).stdout
    return time.perf_counter() - start, out
scan, search, ratio = [], [], []
for _ in range(5):
    a, _out = timed(kelpod)
    b, out = timed(session, b"F last\rB\r")
    assert b"97." in out and b"[1]" in out, out
    scan.append(a); search.append(b); ratio.append(b / a)
print(f"kelpod *97.0 (whole scan):     {statistics.median(scan)*1000:8.0f} ms")
print(f"kelpod-session F last:         {statistics.median(search)*1000:8.0f} ms "
      f"({statistics.median(ratio):.2f} x the scan, median ratio)")
def peak(directory, data):
    """Seconds and peak resident size (KiB) of one session, as GNU time
    takes it: its child starts from a small process, not from this one."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + session, input=data, cwd=directory,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return time.perf_counter() - start, int(done.stderr.split()[-1])
seconds, big = peak(work, b"F transmit\rB\r")
_seconds, small = peak(f"{work}/small", b"F transmit\rB\r")
print(f"kelpod-session F transmit:     {seconds*1000:8.0f} ms, peak resident size "
      f"{big} KiB ({small} KiB on a 1 MB text)")
PY
