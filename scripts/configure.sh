#!/usr/bin/env bash
# Configures a build directory: Ninja when the machine has it, else CMake's
# default generator. A directory configured before keeps its generator.
#   scripts/configure.sh <build-dir> [cmake options...]
set -euo pipefail
dir=$1; shift
generator=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S "$(dirname "$0")/.." -B "$dir" "${generator[@]}" "$@" >/dev/null
