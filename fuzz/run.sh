#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each of them for SECONDS, two at a
# time, from its seed corpus in fuzz/corpus/<target>/.
#
#   fuzz/run.sh SECONDS [TARGET...]
#
# New inputs go to build-fuzz/corpus/<target>/, which later runs start from
# as well; the output of each run is in build-fuzz/logs/<target>.log. An
# input that breaks a property is written to build-fuzz/findings/, and the
# script then fails. KELPOD_FUZZ_BUILD names another build directory,
# KELPOD_FUZZ_JOBS how many targets run at once. Each run is held to
# -rss_limit_mb and -malloc_limit_mb (KELPOD_FUZZ_RSS_MB, KELPOD_FUZZ_MALLOC_MB),
# and a target with a fuzz/<target>.dict gets it as its dictionary. At the
# end it shows, per target, the inputs run and the coverage reached (cov:
# code edges, ft: features).
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
cd "$(dirname "$0")/.."
root=$PWD
build=${KELPOD_FUZZ_BUILD:-$root/build-fuzz}
jobs=${KELPOD_FUZZ_JOBS:-2}
# The machine is shared: a run that grows past these is a finding (an input
# that makes a target take memory without bound), never a machine brought
# down.
rss_limit_mb=${KELPOD_FUZZ_RSS_MB:-1024}
malloc_limit_mb=${KELPOD_FUZZ_MALLOC_MB:-256}

CXX=${KELPOD_FUZZ_CXX:-clang++} bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELPOD_FUZZ=ON -DKELPOD_SANITIZE=address,undefined -DKELPOD_TESTS=OFF -DKELPOD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cc; do targets+=("$(basename "$source" .cc)"); done
fi
mkdir -p "$build/findings" "$build/logs"

run_target() {
  local target=$1
  mkdir -p "$build/corpus/$target"
  local dict=()
  if [ -f "$root/fuzz/$target.dict" ]; then dict=(-dict="$root/fuzz/$target.dict"); fi
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -rss_limit_mb="$rss_limit_mb" -malloc_limit_mb="$malloc_limit_mb" "${dict[@]}" \
    -artifact_prefix="$build/findings/$target-" \
    "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1
}

declare -A pid_of
failed=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
  pid_of[$target]=$!
done
for target in "${targets[@]}"; do
  wait "${pid_of[$target]}" || failed+=("$target")
done

printf '%-20s %12s %8s %8s %8s\n' target executions seconds cov ft
for target in "${targets[@]}"; do
  log=$build/logs/$target.log
  # (a target that failed early has none of these)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1 || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  printf '%-20s %12s %8s %8s %8s\n' "$target" "${runs:--}" "${took:--}" "${cov:--}" "${ft:--}"
done
if [ ${#failed[@]} -ne 0 ]; then
  for target in "${failed[@]}"; do
    echo "--- $target failed; the end of $build/logs/$target.log:" >&2
    tail -n 30 "$build/logs/$target.log" >&2
  done
  exit 1
fi
