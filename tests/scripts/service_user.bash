# Who the adapters serve as when the tests run as root: they leave root
# for the owner of their working directory, here the user nobody.
# Sourced, not run: the file name does not end in .sh.
service_user=65534
# service_dir DIR...: gives each directory, and all it holds, to that user,
# and lets it through the directories above (as root; for anyone else,
# nothing to do).
service_dir() {
  [ "$(id -u)" -eq 0 ] || return 0
  local dir
  for dir in "$@"; do
    chown -R "$service_user:$service_user" "$dir"
    chmod o+x "$(dirname "$dir")"
  done
}
# Skips the test (77) where that user cannot run the program $1, as in a
# tree of root's alone.
service_reaches() {
  [ "$(id -u)" -eq 0 ] || return 0
  setpriv --reuid="$service_user" --regid="$service_user" --clear-groups test -x "$1" ||
    { echo "skipped: user $service_user cannot run $1"; exit 77; }
}
