#!/usr/bin/env bash
# The program's speed and memory, each figure beside its yardstick from the
# same run:
#   - a whole run answering 97.119 from the sample text, against a statically
#     linked C++ program that does nothing (wall time, hyperfine), with the
#     page faults and the peak resident size of that run;
#   - scans of generated regulation texts, 100 MB and 1,000 MB unless told
#     other sizes: the appendix list, a section that is not there, the last
#     section, each as a ratio to `grep -c '^97'` over the same file in the
#     same round (below 1.00: faster than grep), in three rounds, with the
#     page faults and the peak resident size of each.
#   bench/run.sh [size-in-MB...]
# The generated texts are kept in /tmp/kelpod-bench (KELPOD_BENCH_DATA
# names another place) and reused by later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100 1000)
data=${KELPOD_BENCH_DATA:-/tmp/kelpod-bench}
bash scripts/deps.sh hyperfine:hyperfine
command -v hyperfine >/dev/null || { echo "bench: hyperfine is needed" >&2; exit 1; }

bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target kelpod -j 4 >/dev/null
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

faults() {  # page faults of one run (the program's own, not the timer's)
  local dir=$1 count; shift
  count=$(cd "$dir" && perf stat -x, -e page-faults "$@" 2>&1 >/dev/null | grep page-faults | cut -d, -f1) || true
  case $count in
    ''|*[!0-9]*) echo "? (perf stat cannot count them here)" ;;
    *) echo "$count" ;;
  esac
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
echo "page faults, 97.119:         $(faults "$work/run" "$program" @N0CALL '*97.119')" \
     "  (no-op: $(faults "$work" "$work/noop"))"

# One regulation text of the given size: a section heading every 14 lines
# of about 90 bytes, no appendix, the last section at the end.
generate() {
  local size_mb=$1 dir=$data/scan-${1}MB
  if [ ! -f "$dir/BIG.TXT.last" ]; then
    mkdir -p "$dir"
    printf ' \r\nBIG.TXT\r\n' > "$dir/KELPOD.CFG"  # the working directory, then the file
    python3 bench/make_text.py "$dir/BIG.TXT" "$size_mb"
  fi
  echo "$dir"
}

for size_mb in "${sizes[@]}"; do
  echo
  echo "== scans of a generated ${size_mb} MB regulation text"
  dir=$(generate "$size_mb")
  last=$(cat "$dir/BIG.TXT.last")
  bytes=$(stat -c %s "$dir/BIG.TXT")
  runs=$(( size_mb >= 500 ? 5 : 20 ))
  cat "$dir/BIG.TXT" > /dev/null  # in the page cache for every contender
  # grep's output to a pipe: with its output on /dev/null it stops at its
  # first match.
  for round in 1 2 3; do
    (cd "$dir" && hyperfine -N --output=pipe --warmup 1 --runs "$runs" \
      --export-json "$work/scan-$size_mb-$round.json" \
      "grep -c ^97 BIG.TXT" \
      "$program @N0CALL *A" \
      "$program @N0CALL *97.0" \
      "$program @N0CALL *97.$last" >/dev/null 2>&1)
  done
  python3 - "$bytes" "$work"/scan-"$size_mb"-*.json <<'PY'
import json, statistics, sys
size = int(sys.argv[1])
rounds = [[r["mean"] for r in json.load(open(p))["results"]] for p in sys.argv[2:]]
names = ["grep -c '^97'", "appendix list (A)", "section not there", "last section"]
for i, name in enumerate(names):
    means = [r[i] for r in rounds]
    speeds = " ".join(f"{size/m/1e9:5.2f}" for m in means)
    line = f"{name:20s} {statistics.median(means)*1000:8.1f} ms   GB/s by round: {speeds}"
    if i > 0:
        ratios = sorted(r[i] / r[0] for r in rounds)
        line += (f"   ratio to grep: {statistics.median(ratios):.2f}"
                 f" ({ratios[0]:.2f} to {ratios[-1]:.2f})")
    print(line)
PY
  for request in '*A' '*97.0' "*97.$last"; do
    echo "$request: peak resident size $(peak_kb "$dir" "$program" @N0CALL "$request") kB," \
         "page faults $(faults "$dir" "$program" @N0CALL "$request")"
  done
  echo "grep -c: peak resident size $(peak_kb "$dir" grep -c '^97' BIG.TXT) kB"
done
