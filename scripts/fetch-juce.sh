#!/usr/bin/env bash
# Fetches the JUCE 8 source package of Debian 13 ("trixie") with a private apt
# configuration (the system's own apt setup is left alone), unpacks it with
# Debian's patches applied, and prints the release it got.
#
#   scripts/fetch-juce.sh [DEST]     DEST defaults to third_party/juce
#
# Then applies the project's own small fixes, patches/juce/*.patch, in order
# (each once; the applied ones are listed in DEST/.wrenlow-patches).
#
# Idempotent: an existing unpacked JUCE 8 tree is kept (and gets any patch it lacks).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-"$root/third_party/juce"}
work="$root/third_party/.apt"

juce_version_of() {
  sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt" 2>/dev/null
}

apply_patches() {
  local tree=$1 record="$1/.wrenlow-patches" p name
  touch "$record"
  for p in "$root"/patches/juce/*.patch; do
    [ -f "$p" ] || continue
    name=$(basename "$p")
    grep -qxF "$name" "$record" && continue
    patch -d "$tree" -p1 --forward --batch --quiet < "$p" \
      || { echo "fetch-juce: patch $name does not apply" >&2; exit 1; }
    echo "$name" >> "$record"
    echo "fetch-juce: applied $name" >&2
  done
}

if [ -f "$dest/CMakeLists.txt" ]; then
  v=$(juce_version_of "$dest")
  case "$v" in
    8.*) apply_patches "$dest"; echo "JUCE $v (already fetched, $dest)"; exit 0 ;;
  esac
  echo "fetch-juce: $dest holds JUCE '${v:-unknown}', not 8; fetching again" >&2
  rm -rf "$dest"
fi

if ! command -v apt-get >/dev/null || ! command -v dpkg-source >/dev/null; then
  echo "fetch-juce: needs Debian's apt-get and dpkg-source (package dpkg-dev) to fetch JUCE 8; elsewhere, unpack a JUCE 8 tree at $dest yourself" >&2
  exit 1
fi

# The mirror comes from the machine's own Debian source, never from this file.
uri=$("$root/scripts/debian-mirror.sh") || { echo "fetch-juce: no Debian mirror found in the apt configuration" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$work/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Sandbox::User=root"
  -o "Acquire::Languages=none"
)

apt-get "${apt_opts[@]}" -qq update
(cd "$work/src" && apt-get "${apt_opts[@]}" -qq --download-only source juce)

dsc=$(ls "$work"/src/juce_*.dsc | head -n 1)
[ -n "$dsc" ] || { echo "fetch-juce: no juce source package was fetched" >&2; exit 1; }

rm -rf "$dest.tmp"
# apt has checked the files against the signed release; dpkg-source only unpacks
# and applies Debian's patches (it also drops the tarball beside the target).
dpkg-source --no-check -x "$dsc" "$dest.tmp" >/dev/null
rm -f "$(dirname "$dest")"/juce_*.orig.tar.*
v=$(juce_version_of "$dest.tmp")
case "$v" in
  8.*) ;;
  *) echo "fetch-juce: the fetched package holds JUCE '${v:-unknown}', not JUCE 8" >&2; rm -rf "$dest.tmp"; exit 1 ;;
esac
apply_patches "$dest.tmp"
rm -rf "$dest"
mv "$dest.tmp" "$dest"
rm -rf "$work"
echo "JUCE $v ($(basename "$dsc" .dsc), $dest)"
