#!/usr/bin/env bash
# The version of this tree, from its one place: the project's VERSION in
# CMakeLists.txt. The commit that set that version is its release; a tree
# past it is a snapshot, X.Y.Z+gitN.HASH (N commits after the release,
# HASH the tree's commit), which sorts after X.Y.Z and before the next
# release, so a package built from a newer commit always upgrades the last.
#   scripts/version.sh             the version of this tree
#   scripts/version.sh --release   the commit of this version's release
#   scripts/version.sh --previous  the last commit of the release before it
# Outside a git checkout (a source tarball) the version is X.Y.Z.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(kelpod VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "version: no project VERSION in CMakeLists.txt" >&2; exit 1; }
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  [ "${1:-}" = "" ] || { echo "version: $1 needs a git checkout" >&2; exit 1; }
  echo "$version"
  exit 0
fi
release=$(git log -1 --format=%H -S"project(kelpod VERSION $version " -- CMakeLists.txt)
[ -n "$release" ] || release=$(git rev-parse HEAD)  # set in this very tree
case ${1:-} in
  --release) echo "$release" ;;
  --previous) git rev-parse "$release^" ;;
  "")
    count=$(git rev-list --count "$release..HEAD")
    if [ "$count" -eq 0 ]; then
      echo "$version"
    else
      echo "$version+git$count.$(git rev-parse --short=7 HEAD)"
    fi ;;
  *) echo "usage: scripts/version.sh [--release|--previous]" >&2; exit 2 ;;
esac
