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

# Nothing else: no tests, benchmarks or static libraries.
extra=$(cd "$root" && find . -type f | grep -v -e '/Wrenlow.vst3/' -e '/Wrenlow.lv2/' \
    -e '^./usr/local/bin/Wrenlow$' -e '^./usr/local/bin/wrenlow-render$' || true)
if [ -n "$extra" ]; then
    echo "unexpected files installed:" >&2
    echo "$extra" >&2
    exit 1
fi
echo "install layout ok"
