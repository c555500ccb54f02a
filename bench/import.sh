#!/usr/bin/env bash
# kelpod-import on a bulk title file, each figure beside its yardstick from
# the same run: a file of about 50 MB (unless told otherwise) made from the
# real eCFR files, Title 1's parts over and over and Part 97's Subpart F
# last, so that the importer streams through every part it skips. Reported:
# the import's time against `xmllint --stream` and `wc -l` over the same
# file, and the peak resident size of the import on a file a tenth the
# size and on the whole one (memory must not grow with the parts skipped).
#   bench/import.sh [size-in-MB]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-50}
bash scripts/deps.sh hyperfine:hyperfine xmllint:libxml2-utils
command -v hyperfine >/dev/null || { echo "bench: hyperfine is needed" >&2; exit 1; }

bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target kelpod-import -j 4 >/dev/null
importer=$PWD/build/tools/import/kelpod-import
data=$PWD/tests/tools/data/ecfr

work=$(mktemp -d /tmp/kelpod-import-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A bulk file: Title 1's header, its chapters repeated to the size, then a
# Part 97 of the real Subpart F document, then Title 1's closing tags.
make_bulk() {  # make_bulk FILE MEGABYTES
  python3 - "$data/ECFR-title1-current-2024.xml" "$data/api-title-47-part-97-subpart-F-2026-10-01.xml" "$1" "$2" <<'PY'
import sys
title, subpart, out, mb = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
xml = open(title, encoding="utf-8").read()
start = xml.index("<DIV3 ")
end = xml.rindex("</DIV1>")
head, parts, tail = xml[:start], xml[start:end], xml[end:]
sub = open(subpart, encoding="utf-8").read()
sub = sub[sub.index("<DIV6 "):]
part97 = ('<DIV5 N="97" NODE="47:5.0.1.1.6" TYPE="PART">\n'
          '<HEAD>PART 97\u2014AMATEUR RADIO SERVICE</HEAD>\n' + sub + '\n</DIV5>\n')
with open(out, "w", encoding="utf-8") as f:
    f.write(head)
    written = len(head.encode())
    while written < mb * 1e6:
        f.write(parts)
        written += len(parts.encode())
    f.write(part97)
    f.write(tail)
PY
}
make_bulk "$work/title.xml" "$size_mb"
tenth=$(python3 -c "print($size_mb / 10)")
make_bulk "$work/tenth.xml" "$tenth"
bytes=$(stat -c %s "$work/title.xml")
echo "== kelpod-import on a bulk file of $((bytes / 1000000)) MB (Part 97 at its end)"
"$importer" --dry-run "$work/title.xml"

hyperfine -N --warmup 2 --runs 10 --export-json "$work/times.json" \
  "$importer --dry-run $work/title.xml" \
  "xmllint --stream --noout $work/title.xml" \
  "wc -l $work/title.xml" >/dev/null
python3 - "$work/times.json" "$bytes" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
mb = int(sys.argv[2]) / 1e6
base = runs[0]["median"]
for r in runs:
    name = r["command"].split()[0].rsplit("/", 1)[-1]
    print(f"{name:14s} median {r['median']*1000:8.1f} ms  {mb / r['median']:7.0f} MB/s"
          f"  import / this: {base / r['median']:.2f}")
PY

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
small=$(peak_kb "$importer" --dry-run "$work/tenth.xml")
large=$(peak_kb "$importer" --dry-run "$work/title.xml")
echo "peak resident size: ${small} kB on $(($(stat -c %s "$work/tenth.xml") / 1000000)) MB, ${large} kB on $((bytes / 1000000)) MB"
