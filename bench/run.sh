#!/usr/bin/env bash
# The program's speed and memory, each figure beside its yardstick, timed
# side by side in the same runs (bench/side_by_side.c), since the machine
# may be shared: ratios, not absolute times.
#   - start-up: a whole run answering 97.119 from the sample text beside
#     bench/minimal_lookup.c, which writes the same reply and does nothing
#     else, and a static program that does nothing; the system calls
#     (strace) and page faults of each;
#   - scans: for each shape of bench/make_text.py at 100 MB and 1,000 MB
#     (unless told other sizes), the look-up of a section that is not there
#     and of the last section, as ratios to `grep -c '^97'` and to
#     bench/read_loop.c over the same file (below 1.00: faster), each a
#     median with its range over the rounds, in wall time and in processor
#     time, and the peak resident size; beside them the read loop with
#     kelpod's search for marks alone (bench/read_marks.cc), the floor of
#     such a scan on this machine;
#   - working directories with many files: what a run costs per file, the
#     working directory being listed once a run.
#
#   bench/run.sh [size-in-MB...]
#
# KELPOD_BENCH_DATA names a directory to keep the generated texts in for
# later runs; by default they go to a temporary directory, removed at the
# end (a 1,000 MB text of each shape is 6 GB). KELPOD_BENCH_SHAPES picks
# shapes ("gpo long"), KELPOD_BENCH_ROUNDS the rounds (3).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100 1000)
read -r -a shapes <<<"${KELPOD_BENCH_SHAPES:-current gpo short long headings tricky}"
rounds=${KELPOD_BENCH_ROUNDS:-3}
bash scripts/deps.sh strace:strace

bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target kelpod -j 4 >/dev/null

work=$(mktemp -d)
# a copy, which a build meanwhile leaves alone
program=$work/kelpod
cp build/src/kelpod "$program"
data=${KELPOD_BENCH_DATA:-$work/data}
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"

cc=${CC:-cc}
for tool in side_by_side peak_resident read_loop minimal_lookup; do
  static=
  case $tool in read_loop | minimal_lookup) static=-static ;; esac
  "$cc" -O2 -Wall -Wextra -Werror $static -o "$work/$tool" "bench/$tool.c"
done
# the read loop with kelpod's own search for marks
"${CXX:-c++}" -O2 -std=c++20 -Wall -Wextra -Werror -static -Isrc -o "$work/read_marks" \
  bench/read_marks.cc src/base/line_marks.cc
printf 'int main(void) { return 0; }\n' >"$work/noop.c"
"$cc" -O2 -static -o "$work/noop" "$work/noop.c"
side_by_side=$work/side_by_side

# Medians over the runs of each round of side_by_side's lines; for each
# program after the first `yardsticks`, its ratio to each yardstick, as the
# median of the rounds and their range.
summary() {  # summary YARDSTICKS NAME... < lines
  python3 "$work/summary.py" "$@"
}
cat >"$work/summary.py" <<'PY'
import collections, statistics, sys
yardsticks, names = int(sys.argv[1]), sys.argv[2:]
runs = collections.defaultdict(lambda: collections.defaultdict(list))
for line in sys.stdin:
    rnd, p, _, ns, cpu, faults, peak, status = line.split()
    runs[int(rnd)][int(p)].append((int(ns), int(cpu), int(faults), int(peak)))
def median(rnd, p, k):
    return statistics.median(r[k] for r in runs[rnd][p])
def spread(values):
    values = sorted(values)
    return f"{statistics.median(values):.2f} ({values[0]:.2f}-{values[-1]:.2f})"
for p, name in enumerate(names):
    times = [median(r, p, 0) for r in runs]
    line = f"  {name:24s} {statistics.median(times) / 1e6:8.2f} ms"
    for y in range(yardsticks if p >= yardsticks else 0):
        line += f"   / {names[y]}: " + spread([median(r, p, 0) / median(r, y, 0) for r in runs])
        # processor time, which a shared machine's load disturbs less
        line += " (CPU " + spread([median(r, p, 1) / median(r, y, 1) for r in runs]) + ")"
    faults = statistics.median(median(r, p, 2) for r in runs)
    print(f"{line}   page faults {faults:.0f}")
PY

# The peak resident size of each program's own memory, in kB.
peaks() {  # peaks DIR NAME PROGRAM ARGS... [-- NAME PROGRAM ARGS...]
  local dir=$1 name line=
  shift
  while [ $# -gt 0 ]; do
    name=$1
    shift
    local command=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do command+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    line+="${line:+, }$name $(cd "$dir" && "$work/peak_resident" "${command[@]}") kB"
  done
  echo "  peak resident size: $line"
}

# The machine's load average (1, 5 and 15 minutes) as a run begins: the
# ratios move with it, since a scan is bound by the processor and the read
# loop by memory.
load() {
  echo "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
}

# Runs side_by_side in rounds: each output line gets the round's number.
rounds_of() {  # rounds_of RUNS PROGRAMS...
  local runs=$1 round
  shift
  for round in $(seq "$rounds"); do
    "$side_by_side" "$runs" 1 "$@" | sed "s/^/$round /"
  done
}

echo "== start-up: a whole run answering 97.119 from the sample text $(load)"
cp -R sample "$work/run"
chmod -R u+w "$work/run"
rounds_of 300 -C "$work/run" "$work/minimal_lookup" @MIN '*97.119' \
  -- -C "$work/run" "$program" @N0CALL '*97.119' \
  -- -C "$work/run" "$work/noop" | summary 1 "minimal C program" "kelpod" "static no-op program"
peaks "$work/run" "minimal C program" "$work/minimal_lookup" @MIN '*97.119' \
  -- kelpod "$program" @N0CALL '*97.119' -- "no-op" "$work/noop"
if cmp -s "$work/run/MIN.OUT" "$work/run/N0CALL.OUT"; then
  echo "  (the two replies are the same bytes)"
else
  echo "  the minimal program's reply differs from kelpod's" >&2
  exit 1
fi
if command -v strace >/dev/null; then
  (cd "$work/run" && strace -o "$work/minimal.strace" "$work/minimal_lookup" @MIN '*97.119' &&
    strace -o "$work/kelpod.strace" "$program" @N0CALL '*97.119')
  python3 - "$work/minimal.strace" "$work/kelpod.strace" <<'PY'
import collections, re, sys
counts = []
for path in sys.argv[1:]:
    calls = collections.Counter()
    for line in open(path):
        m = re.match(r"(\w+)\(", line)
        if m:
            calls[m.group(1)] += 1
    counts.append(calls)
names = sorted(set(counts[0]) | set(counts[1]), key=lambda n: (-counts[1][n], n))
print(f"  system calls: minimal C program {sum(counts[0].values())}, kelpod {sum(counts[1].values())}")
for n in names:
    print(f"    {n:18s} {counts[0][n]:3d} {counts[1][n]:3d}")
PY
fi

# One regulation text of a shape and size, and its KELPOD.CFG.
generate() {  # generate SHAPE SIZE_MB -> the directory
  local dir=$data/$1-$2MB
  if [ ! -f "$dir/BIG.TXT.last" ]; then
    mkdir -p "$dir"
    printf ' \r\nBIG.TXT\r\n' >"$dir/KELPOD.CFG"  # the working directory, then the file
    python3 bench/make_text.py "$dir/BIG.TXT" "$2" "$1"
    # on the disk before the timing, which its writing back would disturb
    sync "$dir/BIG.TXT"
  fi
  echo "$dir"
}

for size_mb in "${sizes[@]}"; do
  runs=$((size_mb >= 500 ? 5 : 20))
  for shape in "${shapes[@]}"; do
    dir=$(generate "$shape" "$size_mb")
    last=$(cat "$dir/BIG.TXT.last")
    echo
    echo "== the $shape text, $size_mb MB: $rounds rounds of $runs runs $(load)"
    cat "$dir/BIG.TXT" >/dev/null  # in the page cache for every contender
    rounds_of "$runs" -C "$dir" grep -c '^97' BIG.TXT \
      -- -C "$dir" "$work/read_loop" BIG.TXT \
      -- -C "$dir" "$work/read_marks" BIG.TXT '97.0 ' \
      -- -C "$dir" "$program" @N0CALL '*97.0' \
      -- -C "$dir" "$program" @N0CALL "*97.$last" |
      summary 2 "grep -c '^97'" "read loop" "read loop + marks" "section not there" "last section"
    peaks "$dir" grep grep -c '^97' BIG.TXT -- "read loop" "$work/read_loop" BIG.TXT \
      -- "not there" "$program" @N0CALL '*97.0' -- last "$program" @N0CALL "*97.$last"
    [ -n "${KELPOD_BENCH_DATA:-}" ] || rm -rf "$dir"
  done
done

echo
echo "== working directories with many files: 97.119 from the sample text $(load)"
programs=()
for files in 0 1000 10000; do
  dir=$work/files-$files
  cp -R sample "$dir"
  chmod -R u+w "$dir"
  python3 -c "
import sys
for i in range(int(sys.argv[2])): open(f'{sys.argv[1]}/F{i:07d}.TXT', 'w').close()" "$dir" "$files"
  [ ${#programs[@]} -eq 0 ] || programs+=(--)
  programs+=(-C "$dir" "$program" @N0CALL '*97.119')
done
rounds_of 200 "${programs[@]}" | summary 1 "0 files more" "1,000 files more" "10,000 files more" |
  tee "$work/files.txt"
python3 - "$work/files.txt" <<'PY'
import re, sys
ms = [float(re.search(r"([\d.]+) ms", line).group(1)) for line in open(sys.argv[1])]
print(f"  per file in the working directory: {(ms[2] - ms[0]) / 10000 * 1000:.2f} us a run")
PY
