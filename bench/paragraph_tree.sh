#!/usr/bin/env bash
# The paragraph tree of sections, as users asking "97.207(g)(2)" get them:
# kelpod answers each section from a scratch copy of the working directory
# (the sample's unless -d names another) and the adapters' paragraph finder
# reads its reply. Without sections, every section that the text's section
# list names.
#
#   bench/paragraph_tree.sh [-d WORKDIR] [SECTION...]
set -euo pipefail
cd "$(dirname "$0")/.."
workdir=sample
if [ "${1:-}" = -d ]; then
  workdir=$2
  shift 2
fi
build=build-tree
bash scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release -DKELPOD_TESTS=OFF \
  -DKELPOD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target kelpod paragraph_tree -j 4 >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R "$workdir"/. "$scratch"
sections=("$@")
if [ ${#sections[@]} -eq 0 ]; then
  # the section headings of the section list: "97.207 Space station."
  list=$(find "$scratch" -maxdepth 2 -iname KELPOD.SEC | head -n 1)
  mapfile -t sections < <(tr -d '\r' < "$list" | sed -n 's/^ *\([0-9][0-9]*\.[0-9][0-9]*\) .*/\1/p')
fi
replies=()
for section in "${sections[@]}"; do
  (cd "$scratch" && "$OLDPWD/$build/src/kelpod" @TREE "*$section" > /dev/null) || true
  if [ -f "$scratch/TREE.OUT" ]; then
    mv "$scratch/TREE.OUT" "$scratch/${#replies[@]}.REP"
    replies+=("${#replies[@]}.REP")
  else
    echo "$section: kelpod left no reply" >&2
  fi
done
[ ${#replies[@]} -gt 0 ] || exit 1
cd "$scratch" && "$OLDPWD/$build/bench/paragraph_tree" "${replies[@]}"
