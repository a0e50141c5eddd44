#!/usr/bin/env bash
# Makes, from a release build, the Debian package and the portable archive,
# each with its debug symbols beside it:
#
#   scripts/build-packages.sh BUILD_DIR OUT_DIR VERSION     (`make package`)
#
#   OUT_DIR/wrenlow_VERSION_ARCH.deb                  installs system-wide
#   OUT_DIR/wrenlow-dbgsym_VERSION_ARCH.deb           its debug symbols
#   OUT_DIR/wrenlow-VERSION-linux-CPU.tar.gz          for one user, any distribution
#   OUT_DIR/wrenlow-VERSION-linux-CPU-debug.tar.gz    its debug symbols
#
# The files come from the build's own install rules (`cmake --install` of the
# "programs" and "system" components with the prefix /usr), so the package
# holds what `make install` installs, at the paths Linux hosts search. The
# binaries are split as Debian's helpers split them: stripped in the package,
# their debug info in /usr/lib/debug/.build-id/xx/yyyy.debug. dpkg-shlibdeps
# and dpkg-gencontrol write the control data from packaging/debian/control;
# dpkg-deb builds with root as owner, so no fakeroot is needed.
set -euo pipefail
umask 022

usage() {
  echo "usage: $0 BUILD_DIR OUT_DIR VERSION" >&2
  exit 2
}
[ $# -eq 3 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
packaging="$source_dir/packaging"
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$3

say() { echo "packages: $*"; }
fail() {
  echo "packages: $*" >&2
  exit 1
}

juce_copyright="$source_dir/third_party/juce/debian/copyright"
[ -f "$juce_copyright" ] || fail "no $juce_copyright: the packages are made from Debian's JUCE source (scripts/fetch-juce.sh)"

arch=$(dpkg --print-architecture)
cpu=$(dpkg-architecture -qDEB_HOST_GNU_CPU 2>/dev/null)
# Dates inside the packages: the last commit's, so that the same commit gives
# the same files.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

work="$build/packaging-work"
rm -rf "$work"
mkdir -p "$work/debian"
# The package trees where Debian's tools expect them: debian/PACKAGE.
deb="$work/debian/wrenlow"
dbgsym="$work/debian/wrenlow-dbgsym"

# ---- The files, as installed ---------------------------------------------------

for component in programs system; do
  DESTDIR="$deb" cmake --install "$build" --prefix /usr --component "$component" >/dev/null
done
for expected in usr/lib/vst3/Wrenlow.vst3 usr/lib/lv2/Wrenlow.lv2 usr/bin/Wrenlow usr/bin/wrenlow-render; do
  [ -e "$deb/$expected" ] || fail "the install rules put no /$expected"
done
unstripped_kib=$(du -sk "$deb" | cut -f1)

# ---- Debug info out, as dh_strip does ---------------------------------------------

build_ids=()
elf_files=()
while IFS= read -r -d '' file; do
  readelf -h "$file" >/dev/null 2>&1 && elf_files+=("$file")
done < <(find "$deb" -type f -print0 | sort -z)
for file in "${elf_files[@]}"; do
  id=$(readelf -n "$file" | awk '/Build ID:/ {print $3; exit}')
  [ -n "$id" ] || fail "${file#"$deb"} has no build-id, so no debugger could find its symbols"
  debug_file="$dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  mkdir -p "$(dirname "$debug_file")"
  objcopy --only-keep-debug --compress-debug-sections "$file" "$debug_file"
  chmod 0644 "$debug_file"
  case "$file" in
    # Plug-ins are shared objects: no executable bit (Debian policy) and no
    # symbols a host does not look up.
    *.so)
      strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
      chmod 0644 "$file"
      ;;
    *) strip --remove-section=.comment --remove-section=.note "$file" ;;
  esac
  objcopy --add-gnu-debuglink="$debug_file" "$file"
  build_ids+=("$id")
done
[ ${#elf_files[@]} -ge 4 ] || fail "found only ${#elf_files[@]} binaries in the install"

# ---- Documentation -----------------------------------------------------------------

find "$deb/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +

doc="$deb/usr/share/doc/wrenlow"
mkdir -p "$doc"
maintainer=$(awk -F': ' '/^Maintainer:/ {print $2; exit}' "$packaging/debian/control")
{
  echo "wrenlow ($version) stable; urgency=medium"
  echo
  echo "  * Wrenlow $version."
  echo
  echo " -- $maintainer  $(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$work/debian/changelog"
gzip -9n <"$work/debian/changelog" >"$doc/changelog.gz"

# The project's paragraphs, then JUCE's (its paths under third_party/juce/)
# with the licence texts they name: AGPL-3 and OFL-1.1 among them.
{
  cat "$packaging/debian/copyright.in"
  awk '
    BEGIN { RS = ""; ORS = "\n\n" }
    NR == 1 { next }                                  # JUCE header paragraph
    /^Files:/ {
      n = split($0, lines, "\n"); text = ""; in_files = 1
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (i > 1 && line !~ /^[ \t]/) in_files = 0
        if (in_files) {
          m = split(line, words, /[ \t]+/); rebuilt = ""
          for (j = 1; j <= m; j++) {
            w = words[j]
            if (w == "" ) continue
            if (w != "Files:") w = "third_party/juce/" w
            rebuilt = rebuilt (rebuilt == "" ? "" : " ") w
          }
          line = (i > 1 ? " " : "") rebuilt
        }
        text = text (i > 1 ? "\n" : "") line
      }
      print text; next
    }
    { print }
  ' "$juce_copyright" | sed '1s/^/\n/'
} | sed -e '$ {/^$/d}' >"$doc/copyright"

# ---- Control data and the Debian packages ---------------------------------------

cp "$packaging/debian/control" "$work/debian/control"
(
  cd "$work"
  # dpkg-shlibdeps finds a binary's package by the DEBIAN folder above it.
  mkdir -p "$deb/DEBIAN" "$dbgsym/DEBIAN"
  dpkg-shlibdeps -Tdebian/substvars "${elf_files[@]#"$work/"}"
  dpkg-gencontrol -pwrenlow -P"$deb" -v"$version" -fdebian/files
  mkdir -p "$dbgsym/usr/share/doc"
  ln -s wrenlow "$dbgsym/usr/share/doc/wrenlow-dbgsym"
  dpkg-gencontrol -pwrenlow-dbgsym -P"$dbgsym" -v"$version" -fdebian/files -Tdebian/dbgsym.substvars \
    -DAuto-Built-Package=debug-symbols -DBuild-Ids="${build_ids[*]}"
)
# What `dpkg --verify` checks the installed files against.
for tree in "$deb" "$dbgsym"; do
  (cd "$tree" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0r md5sum >DEBIAN/md5sums)
done
shlibs=$(sed -n 's/^shlibs:Depends=//p' "$work/debian/substvars")
say "Depends: $(sed -n 's/^Depends: //p' "$deb/DEBIAN/control")"

rm -f "$out"/wrenlow_*.deb "$out"/wrenlow-dbgsym_*.deb "$out"/wrenlow-*.tar.gz
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/wrenlow_${version}_${arch}.deb" >/dev/null
# The debug files are compressed already (their sections are): xz would spend
# over a minute to save half a percent.
dpkg-deb --root-owner-group -Zgzip --build "$dbgsym" "$out/wrenlow-dbgsym_${version}_${arch}.deb" >/dev/null

# ---- The portable archive ------------------------------------------------------------

name="wrenlow-$version-linux-$cpu"
tree="$work/tar/$name"
mkdir -p "$tree/share"
cp -a "$deb/usr/lib/vst3/Wrenlow.vst3" "$deb/usr/lib/lv2/Wrenlow.lv2" "$deb/usr/bin" "$tree/"
for folder in applications icons man; do
  cp -a "$deb/usr/share/$folder" "$tree/share/"
done
cp "$source_dir/LICENSE" "$source_dir/NOTICE.md" "$tree/"

# What it needs: dpkg-shlibdeps' list, with glibc named by its version, then
# the two libraries the plug-in opens itself.
glibc=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$shlibs")
[ -n "$glibc" ] || fail "dpkg-shlibdeps named no glibc version: $shlibs"
requirements=$(tr ',' '\n' <<<"$shlibs, libwebkit2gtk-4.1-0 (WebKitGTK 4.1), libgtk-3-0 (GTK 3)" \
  | sed 's/^ *//' | grep -v '^libc6 ' | sed 's/^/    /')
names=$(tr ',' '\n' <<<"$shlibs" | awk '{print $1}' | grep -vx libc6 | tr '\n' ' ')
names="${names}libwebkit2gtk-4.1-0 libgtk-3-0"
awk -v version="$version" -v cpu="$cpu" -v glibc="$glibc" -v requirements="$requirements" -v names="$names" '
  { gsub(/@VERSION@/, version); gsub(/@CPU@/, cpu); gsub(/@GLIBC@/, glibc); gsub(/@PACKAGE_NAMES@/, names) }
  /^@PACKAGES@$/ { print requirements; next }
  { print }
' "$packaging/INSTALL.txt.in" >"$tree/INSTALL.txt"

make_tarball() { # FOLDER ARCHIVE
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$(dirname "$1")" -cf - "$(basename "$1")" | gzip -9n >"$2"
}
make_tarball "$tree" "$out/$name.tar.gz"
mkdir -p "$work/debug-tar/$name/debug"
cp -a "$dbgsym/usr/lib/debug/.build-id" "$work/debug-tar/$name/debug/"
make_tarball "$work/debug-tar/$name" "$out/$name-debug.tar.gz"

# ---- Sizes ----------------------------------------------------------------------------

stripped_kib=$(du -sk --exclude=DEBIAN "$deb" | cut -f1)
say "installed: $((stripped_kib / 1024)) MiB stripped ($((unstripped_kib / 1024)) MiB with debug info)"
for file in "$out"/*.deb "$out"/*.tar.gz; do
  say "$(basename "$file"): $(($(stat -c %s "$file") / 1024)) KiB"
done
