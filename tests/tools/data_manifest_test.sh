#!/bin/sh
# The regulation text of the sample, the eCFR documents the tests read and
# the 2025 text they compare with are copies of real documents: each must
# stay its source byte for byte.
# SHA256SUMS beside the test data holds the sum of each, and every document
# under data/ecfr must be named there, so none is added or changed unseen.
# Run from the source tree's top.
set -eu
sums=tests/tools/data/SHA256SUMS
sha256sum --check --strict --quiet "$sums"
status=0
for document in tests/tools/data/ecfr/*; do
  if ! grep -q "  $document\$" "$sums"; then
    echo "$document has no sum in $sums" >&2
    status=1
  fi
done
exit $status
