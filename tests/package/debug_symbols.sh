#!/usr/bin/env bash
# The package's binaries are stripped, and a debugger still finds their
# symbols and source lines in the -dbgsym package, by build-id.
#
#   tests/package/debug_symbols.sh PACKAGE_DIR VERSION
set -euo pipefail
packages=$1
version=$2
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$packages/wrenlow_${version}_${arch}.deb" "$scratch/package"
dpkg-deb -x "$packages/wrenlow-dbgsym_${version}_${arch}.deb" "$scratch/dbgsym"

status=0
# Each binary, with a function of the project's own that it holds.
while read -r binary function; do
  file="$scratch/package/$binary"
  if readelf -S "$file" | grep -q '\.debug_info'; then
    echo "FAILED: /$binary still has its debug info" >&2
    status=1
  fi
  where=$(gdb -batch -nx -iex "set debug-file-directory $scratch/dbgsym/usr/lib/debug" \
    -ex "info line $function" "$file" 2>&1 || true)
  if grep -q '^Line [0-9]* of ".*\.\(cpp\|h\)"' <<<"$where"; then
    echo "/$binary: $function at $(grep -o '".*"' <<<"$where" | head -n 1 | xargs basename)"
  else
    echo "FAILED: gdb finds no source line for $function in /$binary:" >&2
    echo "$where" >&2
    status=1
  fi
done <<'LIST'
usr/bin/wrenlow-render wrenlow::render::parseArguments
usr/bin/Wrenlow CalvenorDigitalDelayAudioProcessor::processBlock
usr/lib/lv2/Wrenlow.lv2/libWrenlow.so CalvenorDigitalDelayAudioProcessor::processBlock
usr/lib/vst3/Wrenlow.vst3/Contents/x86_64-linux/Wrenlow.so CalvenorDigitalDelayAudioProcessor::processBlock
LIST
exit $status
