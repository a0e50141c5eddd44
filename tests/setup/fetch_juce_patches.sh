#!/usr/bin/env bash
# The JUCE fetch keeps a tree only while its patches are the project's own as
# they stand: it applies every patch exactly, records each with its checksum,
# and fetches JUCE afresh when a patch it applied has changed since, went, or
# has a new one put before it. Works on a tree of its own (fetched here).
#
#   tests/setup/fetch_juce_patches.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fetch="$here/../../scripts/fetch-juce.sh"
patches="$here/../../patches/juce"
command -v apt-get >/dev/null && command -v dpkg-source >/dev/null \
  || { echo "fetch_juce_patches: skipped: no apt-get and dpkg-source here"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dest="$work/juce"
record="$dest/.wrenlow-patches"
fail() { echo "fetch_juce_patches: FAILED: $*" >&2; exit 1; }

"$fetch" "$dest" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "the first fetch"; }
expected=$(for p in "$patches"/*.patch; do echo "$(basename "$p") $(sha256sum <"$p" | cut -c1-64)"; done)
[ "$(cat "$record")" = "$expected" ] || fail "the record is not every patch with its checksum, in order"

again() { # what: the second run must say this
  "$fetch" "$dest" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "a later fetch"; }
  grep -q "$1" "$work/log" || { cat "$work/log" >&2; fail "expected \"$1\""; }
  [ "$(cat "$record")" = "$expected" ] || fail "after \"$1\" the record is not every patch with its checksum"
}
again "already fetched"

# As if the tree had been patched with an earlier version of the fifth patch,
# then with a patch since removed: both fetch afresh.
sed -i '5s/ .*/ 0000000000000000000000000000000000000000000000000000000000000000/' "$record"
again "fetching again"
sed -i '1i 0000-a-patch-since-removed.patch 00' "$record"
again "fetching again"
# As if the last patch were new: the tree keeps what it has and gets it.
last=$(ls "$patches"/*.patch | tail -n 1)
patch -d "$dest" -p1 -R --batch --quiet <"$last"
sed -i '$d' "$record"
again "applied $(basename "$last")"
grep -q "already fetched" "$work/log" || fail "a new last patch fetched JUCE afresh"
echo "fetch_juce_patches: a changed or removed patch fetches JUCE afresh; a missing one is applied"
