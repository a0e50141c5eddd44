#!/usr/bin/env bash
# The Debian packages as Debian's checker sees them: lintian reports no error
# and no warning, and the desktop entry passes desktop-file-validate.
#
#   tests/package/lint.sh PACKAGE_DIR VERSION
set -euo pipefail
packages=$1
version=$2
arch=$(dpkg --print-architecture)
debs=("$packages/wrenlow_${version}_${arch}.deb" "$packages/wrenlow-dbgsym_${version}_${arch}.deb")
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "no $deb: make package first" >&2; exit 1; }
done

status=0
echo "lintian:"
lintian --fail-on error,warning --display-level '>=warning' --show-overrides "${debs[@]}" || status=1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "${debs[0]}" "$scratch"
entries=("$scratch"/usr/share/applications/*.desktop)
[ -f "${entries[0]}" ] || { echo "the package has no desktop entry" >&2; exit 1; }
echo "desktop-file-validate:"
desktop-file-validate "${entries[@]}" || status=1

[ $status -eq 0 ] && echo "lint ok"
exit $status
