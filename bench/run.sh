#!/usr/bin/env bash
# The program's speed and memory, each figure beside its yardstick from the
# same run:
#   - a whole run answering 97.119 from the sample text, against a statically
#     linked C++ program that does nothing (wall time, hyperfine);
#   - peak resident size of that run;
#   - scans of a generated regulation text (100 MB unless told otherwise):
#     the appendix list, a section that is not there, a section near the end,
#     against `grep -c '^97'` over the same file, with the peak resident size
#     of each.
#   bench/run.sh [size-in-MB]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-100}
bash scripts/deps.sh hyperfine:hyperfine
command -v hyperfine >/dev/null || { echo "bench: hyperfine is needed" >&2; exit 1; }

bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target kelpod -j "$(nproc)" >/dev/null
program=$PWD/build/src/kelpod

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The yardstick: a static C++ program that does nothing.
printf 'int main() { return 0; }\n' > "$work/noop.cc"
${CXX:-g++} -O2 -static -o "$work/noop" "$work/noop.cc"

peak_kb() {  # peak resident size of one run, in kB
  local dir=$1; shift
  (cd "$dir" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
}

echo "== start-up: a whole run answering 97.119 from the sample text"
cp -R sample "$work/run"
# Without a shell (-N), in the sample directory, so that nothing but the
# programs themselves is timed; in rounds that take turns, since the two
# are timed one after the other and a machine's load drifts.
for round in 1 2 3 4 5; do
  (cd "$work/run" && hyperfine -N --warmup 30 --runs 300 --export-json "$work/startup-$round.json" \
    "$work/noop" "$program @N0CALL *97.119" >/dev/null 2>&1)
done
python3 - "$work"/startup-*.json <<'PY'
import json, statistics, sys
rounds = []
for path in sys.argv[1:]:
    runs = json.load(open(path))["results"]
    rounds.append((runs[0]["mean"], runs[1]["mean"]))
for i, (noop, kelpod) in enumerate(rounds, 1):
    print(f"round {i}: no-op {noop*1e6:5.0f} us, kelpod {kelpod*1e6:5.0f} us, {kelpod/noop:.2f} x")
noop = statistics.median(r[0] for r in rounds)
kelpod = statistics.median(r[1] for r in rounds)
ratio = statistics.median(r[1] / r[0] for r in rounds)
print(f"static no-op program:        {noop*1e6:8.0f} us (median of the rounds)")
print(f"kelpod 97.119 (whole run):   {kelpod*1e6:8.0f} us   ({ratio:.2f} x the no-op, median ratio)")
PY
echo "peak resident size, 97.119:  $(peak_kb "$work/run" "$program" @N0CALL '*97.119') kB" \
     "  (no-op: $(peak_kb "$work" "$work/noop") kB)"

echo
echo "== scans of a generated ${size_mb} MB regulation text"
mkdir -p "$work/big"
printf ' \r\nBIG.TXT\r\n' > "$work/big/KELPOD.CFG"  # the working directory, then the file
python3 bench/make_text.py "$work/big/BIG.TXT" "$size_mb"
last=$(cat "$work/big/BIG.TXT.last")
bytes=$(stat -c %s "$work/big/BIG.TXT")
cat "$work/big/BIG.TXT" > /dev/null  # in the page cache for every contender

(cd "$work/big" && hyperfine -N --output=pipe --warmup 2 --runs 10 --export-json "$work/scan.json" \
  "grep -c ^97 BIG.TXT" \
  "$program @N0CALL *A" \
  "$program @N0CALL *97.0" \
  "$program @N0CALL *97.$last" >/dev/null 2>&1)
python3 - "$work/scan.json" "$bytes" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
size = int(sys.argv[2])
names = ["grep -c '^97'", "appendix list (A)", "section not there", "last section"]
for name, result in zip(names, results):
    mean = result["mean"]
    print(f"{name:22s} {mean*1000:8.1f} ms  {size/mean/1e9:6.2f} GB/s")
PY
for request in '*A' '*97.0' "*97.$last"; do
  echo "peak resident size, $request: $(peak_kb "$work/big" "$program" @N0CALL "$request") kB"
done
echo "peak resident size, grep -c: $(peak_kb "$work/big" grep -c '^97' BIG.TXT) kB"
