#!/usr/bin/env bash
# The console on the real host, where a terminal or a pipe misbehaves:
#  - the cursor position query on a terminal that is slow or never answers:
#    the terminal's settings come back however the run ends, a signal in the
#    middle of the query included, and an answer read in time places the
#    cursor;
#  - standard output that is non-blocking and full when the program writes
#    to it: what the program shows is waited out, not dropped.
#   console_host_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
command -v python3 >/dev/null || { echo "python3 is not installed; skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$source_dir/sample" "$work/dir"
failed=0
python3 - "$program" "$work/dir" <<'PY'
import os, pty, select, signal, sys, termios, time

program, directory = sys.argv[1], sys.argv[2]
failures = 0

def expect(name, want, got):
    global failures
    if want != got:
        print(f"FAIL {name}: expected {want!r}, got {got!r}")
        failures += 1
    else:
        print(f"ok   {name}")

def start():
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(directory)
        os.execv(program, [program, "@ABC", "*X"])
    return pid, master

def read_until(master, marker, seconds=5):
    data = b""
    deadline = time.time() + seconds
    while marker not in data and time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                data += os.read(master, 1024)
            except OSError:
                break
    return data

modes = termios.ICANON | termios.ECHO

# A signal while the program waits for the answer: the settings come back,
# and the signal still ends the program.
pid, master = start()
asked = read_until(master, b"\x1b[6n")
expect("the cursor is asked for", True, b"\x1b[6n" in asked)
expect("no echo while it waits", 0, termios.tcgetattr(master)[3] & modes)
os.kill(pid, signal.SIGTERM)
_, status = os.waitpid(pid, 0)
expect("the signal ends the run", signal.SIGTERM, os.WTERMSIG(status) if os.WIFSIGNALED(status) else None)
expect("settings back after the signal", modes, termios.tcgetattr(master)[3] & modes)
os.close(master)

# An answer in time: the run ends with the cursor put back there.
pid, master = start()
read_until(master, b"\x1b[6n")
os.write(master, b"\x1b[5;7R")
shown = read_until(master, b"\x1b[5;7H")
_, status = os.waitpid(pid, 0)
expect("an answer in time places the cursor at the end", True, shown.endswith(b"\x1b[5;7H"))
expect("exit status", 0, os.WEXITSTATUS(status))
os.close(master)

# No answer: the run goes on from row 1, column 1, settings back.
pid, master = start()
read_until(master, b"\x1b[6n")
shown = read_until(master, b"\x1b[1;1H", seconds=3)
_, status = os.waitpid(pid, 0)
expect("no answer: the cursor goes back to row 1, column 1", True, shown.endswith(b"\x1b[1;1H"))
os.close(master)

sys.exit(1 if failures else 0)
PY
[ $? -eq 0 ] || failed=1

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
[ $? -eq 0 ] || failed=1
exit $failed
