# What the checks on a minimal Debian 12 root share; sourced by
# tests/setup/clean_debian_root.sh and tests/package/clean_install.sh, which
# set `label` (the prefix of their lines) and `cache` (where roots are kept)
# before sourcing it.

suite=bookworm
common_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

say() { echo "$label: $*"; }
skip() {
  say "skipped: $*"
  exit 77
}
fail() {
  say "FAILED: $*" >&2
  exit 1
}

reachable() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=20).read(1)' "$1" 2>/dev/null
}

# Skips unless this machine can make and enter roots: root, the TOOLS named,
# a private mount namespace, and Debian's package registry (sets `mirror`).
require_root_making() {
  [ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot and mounts)"
  local tool
  for tool in debootstrap unshare chroot flock python3 "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh test installs what this check needs)"
  done
  # The roots' mounts live in a private mount namespace, so that none can leak
  # out; inside a chroot (a check run within its own root, say) there is none.
  unshare --mount --propagation private true 2>/dev/null \
    || skip "cannot make a private mount namespace here (inside a chroot or a container?)"
  mirror=$("$common_dir/../../scripts/debian-mirror.sh") || skip "no Debian mirror in this machine's apt configuration"
  reachable "${mirror%/}/dists/$suite/Release" \
    || skip "Debian's package registry (the mirror in this machine's apt configuration) cannot be reached"
}

# The minimal root, made once (sets `base`). The caller holds "$cache/lock".
ensure_minimal_root() {
  base="$cache/$suite-minbase"
  [ ! -f "$base/.complete" ] || return 0
  say "making a minimal Debian 12 root in $base (once, a few minutes)"
  rm -rf "$base"
  debootstrap --variant=minbase --include=git,make,sudo "$suite" "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || fail "debootstrap failed; see $cache/debootstrap.log"
  touch "$base/.complete"
}

# Everything mounts only inside its own mount namespace; refuses to delete a
# tree that something still has mounted in this one.
no_mounts_under() {
  if findmnt -rno TARGET | grep -q "^$1/"; then
    fail "something is mounted under $1; unmount it first"
  fi
}

# A copy of a root that reaches the registry the way this machine does. It is
# thrown away after the run: dpkg need not sync every file it writes.
prepare_root() {
  echo 'DPkg::Options { "--force-unsafe-io"; };' >"$1/etc/apt/apt.conf.d/90wrenlow-check-unsafe-io"
  cp -L /etc/resolv.conf "$1/etc/resolv.conf"
  mkdir -p "$1/usr/local/share/ca-certificates" "$1/etc/ssl/certs"
  if [ -d /usr/local/share/ca-certificates ]; then
    cp -rL /usr/local/share/ca-certificates/. "$1/usr/local/share/ca-certificates/"
  fi
  [ ! -f /etc/ssl/certs/ca-certificates.crt ] || cp -L /etc/ssl/certs/ca-certificates.crt "$1/etc/ssl/certs/"
}
