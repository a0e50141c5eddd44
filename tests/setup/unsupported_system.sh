#!/usr/bin/env bash
# scripts/install-deps.sh on a system it does not support stops before doing
# anything, with one line that says what it supports and what to install by
# hand; with DEPS=manual it steps aside.
set -euo pipefail

script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A PATH of the tools the script may use; apt-get is a stand-in that records
# any call, so that "nothing was done" can be seen.
mkdir -p "$scratch/bin"
for tool in bash sort grep id dpkg-query sudo; do
  ! command -v "$tool" >/dev/null || ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done
cat >"$scratch/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$scratch/apt-calls"
EOF
chmod +x "$scratch/apt-get"

expect_refusal() {
  local what=$1
  shift
  local status=0
  rm -f "$scratch/apt-calls"
  "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  local lines
  lines=$(wc -l <"$scratch/err")
  if [ "$status" -eq 0 ] || [ "$lines" -ne 1 ] || [ -s "$scratch/out" ] || [ -e "$scratch/apt-calls" ] \
    || ! grep -q '^install-deps: installs packages on Debian 12 (bookworm) only, not on .*; install the equivalents of these Debian packages by hand, then run make with DEPS=manual: .*build-essential.*cmake' "$scratch/err"; then
    echo "FAIL: $what: exit $status, $lines line(s) on stderr:" >&2
    cat "$scratch/err" "$scratch/out" >&2
    [ ! -e "$scratch/apt-calls" ] || { echo "and it ran:" >&2; cat "$scratch/apt-calls" >&2; }
    failures=$((failures + 1))
  else
    echo "ok: $what: $(cut -c1-100 "$scratch/err")..."
  fi
}

# No apt-get at all.
expect_refusal "no apt-get" env PATH="$scratch/bin" bash "$script" test

# Another system, or another Debian release, with an apt-get: seen through a
# private mount of a different /etc/os-release (needs root, or user namespaces).
with_os_release() {
  local file=$1
  shift
  unshare --mount --map-root-user bash -c 'mount --bind "$1" /etc/os-release && shift && exec "$@"' _ "$file" "$@" 2>/dev/null \
    || unshare --mount bash -c 'mount --bind "$1" /etc/os-release && shift && exec "$@"' _ "$file" "$@"
}
if unshare --mount --map-root-user true 2>/dev/null || { [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; }; then
  cp "$scratch/apt-get" "$scratch/bin/apt-get"
  printf 'PRETTY_NAME="Ubuntu 24.04 LTS"\nNAME="Ubuntu"\nVERSION_ID="24.04"\nID=ubuntu\nID_LIKE=debian\n' >"$scratch/ubuntu"
  printf 'PRETTY_NAME="Debian GNU/Linux 11 (bullseye)"\nNAME="Debian GNU/Linux"\nVERSION_ID="11"\nID=debian\n' >"$scratch/debian11"
  expect_refusal "Ubuntu 24.04" with_os_release "$scratch/ubuntu" env PATH="$scratch/bin" bash "$script" build
  expect_refusal "Debian 11" with_os_release "$scratch/debian11" env PATH="$scratch/bin" bash "$script" test
else
  echo "note: no private mounts here (not root, no user namespaces): other releases not tried"
fi

# DEPS=manual: nothing is installed and make carries on.
status=0
env PATH="$scratch/bin" DEPS=manual bash "$script" test >"$scratch/out" 2>"$scratch/err" || status=$?
if [ "$status" -ne 0 ] || [ "$(cat "$scratch/err")" != "install-deps: skipped (DEPS=manual)" ]; then
  echo "FAIL: DEPS=manual: exit $status: $(cat "$scratch/err")" >&2
  failures=$((failures + 1))
else
  echo "ok: DEPS=manual"
fi

[ "$failures" -eq 0 ]
