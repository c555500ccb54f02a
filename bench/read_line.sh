#!/usr/bin/env bash
# Builds the benchmarks (Release), generates the 100 MB text file, and shows
# how fast ReadLine reads it beside `wc -l` on the same file, in MB/s
# (1 MB = 1,000,000 bytes).
#
#   bench/read_line.sh [FILE]     (default /tmp/kelpod-bench/LINES.TXT)
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-/tmp/kelpod-bench/LINES.TXT}
build=build-bench

bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DKELPOD_TESTS=OFF -DKELPOD_BENCHMARKS=ON
cmake --build "$build" --target read_line_bench -j 2 >/dev/null
bench="$build/bench/read_line_bench"

"$bench" --kelpod_file="$file" --kelpod_generate_only
bytes=$(stat -c %s "$file")
lines=$(wc -l <"$file")

# wc -l: the best of five runs, the file already in the page cache.
best=
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  wc -l "$file" >/dev/null
  took=$(( $(date +%s%N) - start ))
  if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
done
wc_mbs=$(awk -v b="$bytes" -v ns="$best" 'BEGIN { printf "%.0f", b / ns * 1000 }')

json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --kelpod_file="$file" --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
read_mbs=$(grep -o '"bytes_per_second": [0-9.e+]*' "$json" | head -1 |
  awk '{ printf "%.0f", $2 / 1e6 }')

printf '%s: %.1f MB, %d lines\n' "$file" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$lines"
printf '  %-10s %6s MB/s\n' "wc -l" "$wc_mbs" "ReadLine" "$read_mbs"
