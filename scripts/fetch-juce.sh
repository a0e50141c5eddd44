#!/usr/bin/env bash
# Fetches the JUCE 8 source package of Debian 13 ("trixie") with a private apt
# configuration (the system's own apt setup is left alone), checks that it is
# exactly the pinned upload below, unpacks it with Debian's patches applied,
# and prints the release it got.
#
#   scripts/fetch-juce.sh [DEST]     DEST defaults to third_party/juce
#
# Then applies the project's own small fixes, patches/juce/*.patch, in order,
# each once and exactly (the applied ones are listed in DEST/.wrenlow-patches
# with their checksums; a tree patched with an older version of one is
# fetched afresh).
#
# Idempotent: an unpacked tree of the pinned upload is kept (and gets any patch
# it lacks); a tree of another Debian upload is fetched again. A JUCE 8 tree
# unpacked by hand (no debian/ folder, for systems without apt) is kept as it is.
set -euo pipefail

# The upload the project is built and tested with. Debian's revision (after
# the dash) matters as much as JUCE's version: its patches change what is
# compiled. Moving to another upload is a deliberate change: read its
# changelog, put its version and the sha256 of its files here, check that
# patches/juce still apply, and run `make test`.
pinned_version="8.0.6+ds-2"
pinned_sha256="\
875f60aa9810331de2b41dcc3b2d3af86dbcb8bbb4571b30d26e34cc3f96db58  juce_8.0.6+ds-2.dsc
4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef  juce_8.0.6+ds.orig.tar.xz
98f781365d85d35639b5c47416b769c3d68ad9858c8559fc6c80bb95710976a1  juce_8.0.6+ds-2.debian.tar.xz"

root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-"$root/third_party/juce"}

juce_version_of() {
  sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt" 2>/dev/null
}

# The Debian upload a tree was unpacked from: the first line of its changelog.
debian_version_of() {
  sed -n '1s/^juce (\([^)]*\)).*/\1/p' "$1/debian/changelog" 2>/dev/null
}

upstream_version=${pinned_version%%+*}

# Each patch applied is recorded in DEST/.wrenlow-patches with its sha256, in
# the order applied. Patches apply exactly (no fuzz): one that needs fuzz was
# written for another tree and is fixed, not bent into place.
sum_of() { sha256sum <"$1" | cut -c1-64; }

# The project's patches, in the order they apply.
patch_files() {
  local p
  for p in "$root"/patches/juce/*.patch; do
    [ -f "$p" ] && echo "$p"
  done
}

apply_patches() {
  local tree=$1 record="$1/.wrenlow-patches" p name files
  touch "$record"
  mapfile -t files < <(patch_files)
  for p in "${files[@]}"; do
    name=$(basename "$p")
    grep -q "^$name " "$record" && continue
    patch -d "$tree" -p1 --forward --batch --quiet --fuzz=0 < "$p" \
      || { echo "fetch-juce: patch $name does not apply exactly" >&2; exit 1; }
    echo "$name $(sum_of "$p")" >> "$record"
    echo "fetch-juce: applied $name" >&2
  done
}

# True while what the tree holds can be brought up to date by applying the
# patches it lacks: the ones it has are the first of patches/juce, in order,
# each unchanged since. A patch changed, removed or added before one already
# applied means fetching JUCE afresh.
patches_still_apply() {
  local record="$1/.wrenlow-patches" name sum i=0 here
  [ -f "$record" ] || return 0
  mapfile -t here < <(patch_files)
  while read -r name sum; do
    [ $i -lt ${#here[@]} ] && [ "$(basename "${here[$i]}")" = "$name" ] || return 1
    [ "$(sum_of "${here[$i]}")" = "$sum" ] || return 1
    i=$((i + 1))
  done <"$record"
}

if [ -f "$dest/CMakeLists.txt" ]; then
  v=$(juce_version_of "$dest")
  case "$v" in
    8.*)
      if [ ! -d "$dest/debian" ]; then
        patches_still_apply "$dest" || {
          echo "fetch-juce: a patch in patches/juce changed since $dest was patched; unpack JUCE there again" >&2
          exit 1
        }
        apply_patches "$dest"
        echo "JUCE $v (unpacked by hand, not Debian's $pinned_version; $dest)"
        exit 0
      fi
      d=$(debian_version_of "$dest")
      if [ "$d" != "$pinned_version" ]; then
        echo "fetch-juce: $dest holds Debian's juce '${d:-unknown}', not the pinned $pinned_version; fetching again" >&2
      elif ! patches_still_apply "$dest"; then
        echo "fetch-juce: a patch in patches/juce changed (or one was removed or put before those applied) since $dest was patched; fetching again" >&2
      else
        apply_patches "$dest"
        echo "JUCE $v (already fetched, Debian's $d, $dest)"
        exit 0
      fi ;;
    *)
      echo "fetch-juce: $dest holds JUCE '${v:-unknown}', not 8; fetching again" >&2 ;;
  esac
  rm -rf "$dest"
fi

if ! command -v apt-get >/dev/null || ! command -v dpkg-source >/dev/null; then
  echo "fetch-juce: needs Debian's apt-get and dpkg-source (package dpkg-dev) to fetch JUCE 8; elsewhere, unpack a JUCE 8 tree at $dest yourself" >&2
  exit 1
fi

# The mirror comes from the machine's own Debian source, never from this file.
uri=$("$root/scripts/debian-mirror.sh") || { echo "fetch-juce: no Debian mirror found in the apt configuration" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wrenlow-fetch-juce.XXXXXX")
trap 'rm -rf "$work" "$dest.tmp"' EXIT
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
if ! (cd "$work/src" && apt-get "${apt_opts[@]}" -qq --download-only source "juce=$pinned_version"); then
  offered=$(apt-cache "${apt_opts[@]}" showsrc juce 2>/dev/null | sed -n 's/^Version: //p' | paste -sd ' ')
  echo "fetch-juce: Debian trixie no longer offers the pinned juce $pinned_version (it offers: ${offered:-nothing})." >&2
  echo "fetch-juce: moving to another upload is a deliberate change: see pinned_version in $0" >&2
  exit 1
fi

# apt has checked the files against the signed release; these checksums make
# sure they are the very files the project was tested with.
if ! (cd "$work/src" && sha256sum --check --strict --quiet <<< "$pinned_sha256") >&2; then
  echo "fetch-juce: the fetched juce $pinned_version is not the source the project pinned (sha256 differs); nothing was unpacked" >&2
  exit 1
fi
dsc="$work/src/juce_$pinned_version.dsc"

rm -rf "$dest.tmp"
mkdir -p "$(dirname "$dest")"
# dpkg-source checks the tarballs against the (pinned) .dsc, unpacks them and
# applies Debian's patches (it also drops the tarball beside the target).
dpkg-source --no-check -x "$dsc" "$dest.tmp" >/dev/null
rm -f "$(dirname "$dest")"/juce_*.orig.tar.*
v=$(juce_version_of "$dest.tmp")
d=$(debian_version_of "$dest.tmp")
if [ "$v" != "$upstream_version" ] || [ "$d" != "$pinned_version" ]; then
  echo "fetch-juce: the unpacked tree is JUCE '${v:-unknown}' (Debian '${d:-unknown}'), not JUCE $upstream_version ($pinned_version)" >&2
  exit 1
fi
apply_patches "$dest.tmp"
rm -rf "$dest"
mv "$dest.tmp" "$dest"
echo "JUCE $v (Debian's $d, $dest)"
