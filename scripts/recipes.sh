#!/usr/bin/env bash
# Prints the command blocks of a document that are marked for testing, so
# that a check runs them exactly as a sysop reads them. A block is marked
# by the line `<!-- recipe CONTEXT -->` right before its opening fence;
# CONTEXT says where it can run (`installed`: as root on a machine where
# the package has just been installed). Each block is printed whole and
# ended by a NUL byte.
#   scripts/recipes.sh CONTEXT FILE...
set -euo pipefail
context=$1; shift
for file in "$@"; do
  awk -v want="<!-- recipe $context -->" '
    $0 == want { marked = 1; next }
    marked && /^```/ { marked = 0; inside = 1; block = ""; next }
    inside && /^```/ { inside = 0; printf "%s%c", block, 0; next }
    inside { block = block $0 "\n"; next }
    { marked = 0 }
  ' "$file"
done
