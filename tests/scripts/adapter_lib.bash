# What the tests that run an adapter by hand share: a scratch directory,
# removed at the end, and check NAME EXPECTED GOT, which counts failures.
# Sourced, not run: the file name does not end in .sh.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/service_user.bash"
failures=0
check() {
  if [ "$2" = "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1"; echo "  expected: $(printf '%s' "$2" | cat -A | head -5)"
    echo "  got:      $(printf '%s' "$3" | cat -A | head -5)"
    failures=$((failures + 1))
  fi
}
# The closing line and exit status.
finish() {
  if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
  echo "all passed"
}
