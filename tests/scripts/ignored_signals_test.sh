#!/usr/bin/env bash
# A signal that the starter set to be ignored stays ignored: kelpod on a
# terminal that does not answer its cursor query gets SIGHUP, SIGINT,
# SIGTERM and SIGQUIT, each ignored by its starter, while it waits for the
# answer, and goes on to end as it always does; a signal left to its
# default still ends it.
#   ignored_signals_test.sh <kelpod> <source-dir> <build-dir>
set -u
program=$1
source_dir=$2
command -v python3 >/dev/null || { echo "python3 is not installed; skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$source_dir/sample" "$work/dir"

# For each signal, ignored and not: runs kelpod on a terminal of its own,
# sends it that signal once it has asked for the cursor, and prints how it
# ended ("exit N" or "signal N").
python3 - "$program" "$work/dir" <<'PY' > "$work/results"
import os, pty, select, signal, sys, time
program, directory = sys.argv[1], sys.argv[2]
for name in ("SIGHUP", "SIGINT", "SIGTERM", "SIGQUIT"):
    for ignored in (True, False):
        number = getattr(signal, name)
        pid, master = pty.fork()
        if pid == 0:
            os.chdir(directory)
            signal.signal(number, signal.SIG_IGN if ignored else signal.SIG_DFL)
            os.execv(program, [program, "@N0CALL", "*I"])
        seen = b""
        deadline = time.monotonic() + 10
        while b"\x1b[6n" not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    seen += os.read(master, 1024)
                except OSError:
                    break
        asked = b"\x1b[6n" in seen
        os.kill(pid, number)
        while True:
            try:
                if not os.read(master, 1024):
                    break
            except OSError:
                break
        _, status = os.waitpid(pid, 0)
        ended = "exit %d" % os.WEXITSTATUS(status) if os.WIFEXITED(status) else \
            "signal %d" % os.WTERMSIG(status)
        print(name, "ignored" if ignored else "default", "asked" if asked else "not-asked", ended)
        os.close(master)
PY
failures=0
while read -r name how asked ended number; do
  want="exit 0"
  [ "$how" = default ] && want="signal $(python3 -c "import signal; print(int(signal.$name))")"
  if [ "$asked" != asked ] || [ "$ended $number" != "$want" ]; then
    echo "FAIL $name $how: $asked, $ended $number (expected $want)"; failures=$((failures + 1))
  else
    echo "ok   $name $how: $ended $number"
  fi
done < "$work/results"
[ -s "$work/results" ] || { echo "FAIL: no results"; exit 1; }
[ "$failures" -eq 0 ]
