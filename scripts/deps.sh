#!/usr/bin/env bash
# Installs the Debian packages that the tests use and a fresh machine may
# lack. Does nothing when they are all there, or when it may not install.
set -u
missing=()
for pair in "xfbbd:fbb" "tmux:tmux" "logrotate:logrotate" "mandoc:mandoc" "groff:groff-base" \
  "strace:strace" "direwolf:direwolf" "systemd-socket-activate:systemd"; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || [ -x "/usr/sbin/${pair%%:*}" ] || missing+=("${pair#*:}")
done
# kelpod-import's XML parser.
[ -e /usr/include/expat.h ] || missing+=(libexpat1-dev)
# The search's stemmer.
[ -e /usr/include/libstemmer.h ] || missing+=(libstemmer-dev)
# Further needs as command:package, or /path/glob:package for a file.
for extra in "$@"; do
  need=${extra%%:*}
  if [ "${need#/}" != "$need" ]; then
    compgen -G "$need" >/dev/null || missing+=("${extra#*:}")
  else
    command -v "$need" >/dev/null 2>&1 || missing+=("${extra#*:}")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "deps: not installing ${missing[*]} (needs root and apt-get); the tests that use them are skipped" >&2
  exit 0
fi
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null 2>&1 || true
apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 || echo "deps: could not install ${missing[*]}" >&2
exit 0
