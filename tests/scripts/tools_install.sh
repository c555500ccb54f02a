#!/usr/bin/env bash
# cmake --install puts kelpod-check and kelpod-import in bin and their man
# pages in man1; the pages are clean under mandoc and groff, and the
# installed checker finds the sample clean.
#   bash tools_install.sh <kelpod> <source-dir> <build-dir>
set -euo pipefail
source_dir=$2
build=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
[ -x "$build/tools/import/kelpod-import" ] || { echo "kelpod-import is not built (no expat)"; exit 77; }
cmake --install "$build" --prefix "$prefix" >/dev/null
for tool in kelpod-check kelpod-import; do
  for file in "bin/$tool" "share/man/man1/$tool.1"; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
  done
  page=$prefix/share/man/man1/$tool.1
  if command -v mandoc >/dev/null 2>&1; then
    lint=$(mandoc -T lint "$page" 2>&1) || true
    [ -z "$lint" ] || { echo "mandoc: $lint"; exit 1; }
  fi
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "groff: $warnings"; exit 1; }
  fi
done
cp -R "$source_dir/sample" "$prefix/work"
"$prefix/bin/kelpod-check" "$prefix/work" > "$prefix/out" || { cat "$prefix/out"; exit 1; }
grep -q ': no faults (63 sections' "$prefix/out" || { cat "$prefix/out"; exit 1; }
echo "installed, manuals clean, the sample checked"
