#!/usr/bin/env bash
# Installs the build into a scratch root and checks that everything lands
# where Linux hosts and shells look for it.
set -euo pipefail
build_dir=$1
home_vst3=$2
home_lv2=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build_dir" --prefix /usr/local >/dev/null

expect() {
    if [ ! -e "$root$1" ]; then
        echo "missing after install: $1" >&2
        exit 1
    fi
}
expect "$home_vst3/Wrenlow.vst3/Contents/x86_64-linux/Wrenlow.so"
expect "$home_vst3/Wrenlow.vst3/Contents/Resources/moduleinfo.json"
expect "$home_lv2/Wrenlow.lv2/manifest.ttl"
expect "$home_lv2/Wrenlow.lv2/dsp.ttl"
expect "$home_lv2/Wrenlow.lv2/libWrenlow.so"
expect /usr/local/bin/Wrenlow
expect /usr/local/bin/wrenlow-render
[ -x "$root/usr/local/bin/wrenlow-render" ] || { echo "wrenlow-render is not executable" >&2; exit 1; }
# Where man, desktop menus and icon themes look under the prefix.
expect /usr/local/share/man/man1/wrenlow-render.1
expect /usr/local/share/man/man1/Wrenlow.1
expect /usr/local/share/applications/audio.calvenor.wrenlow.desktop
for size in 16 24 32 48 64 128 256; do
    expect "/usr/local/share/icons/hicolor/${size}x${size}/apps/audio.calvenor.wrenlow.png"
done

# Nothing else: no tests, benchmarks or static libraries, and the bundles only
# in the user's plug-in folders (the packages' system-wide copies are left out).
extra=$(cd "$root" && find . -type f | grep -v -e "^.$home_vst3/Wrenlow.vst3/" -e "^.$home_lv2/Wrenlow.lv2/" \
    -e '^./usr/local/bin/Wrenlow$' -e '^./usr/local/bin/wrenlow-render$' \
    -e '^./usr/local/share/man/man1/\(wrenlow-render\|Wrenlow\)\.1$' \
    -e '^./usr/local/share/applications/audio\.calvenor\.wrenlow\.desktop$' \
    -e '^./usr/local/share/icons/hicolor/[0-9x]*/apps/audio\.calvenor\.wrenlow\.png$' || true)
if [ -n "$extra" ]; then
    echo "unexpected files installed:" >&2
    echo "$extra" >&2
    exit 1
fi
echo "install layout ok"
