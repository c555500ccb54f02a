#!/usr/bin/env bash
# Standard output that is non-blocking and full when the program writes to
# it: what the program shows is waited out, not dropped.
#   nonblocking_output_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
command -v python3 >/dev/null || { echo "python3 is not installed; skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$source_dir/sample" "$work/dir"
python3 - "$program" "$work/dir" <<'PY'
import fcntl, os, subprocess, sys, time

program, directory = sys.argv[1], sys.argv[2]
read_end, write_end = os.pipe()
flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
filler = 0
try:
    while True:
        filler += os.write(write_end, b"x" * 4096)
except BlockingIOError:
    pass
# "@ABC*S" fails under the trap: the screen report and the bell go out.
run = subprocess.Popen([program, "@ABC*S"], cwd=directory, stdout=write_end, stdin=subprocess.DEVNULL)
os.close(write_end)
time.sleep(0.3)  # the program meets a full pipe
got = b""
while True:
    chunk = os.read(read_end, 65536)
    if not chunk:
        break
    got += chunk
status = run.wait()
want = b"Execution Error # 64  Bad file name\r\n\a"
shown = got[filler:]
ok = status == 0 and shown == want
print(("ok   " if ok else "FAIL ") + f"the report after a full output: status {status}, shown {shown!r}")
sys.exit(0 if ok else 1)
PY
