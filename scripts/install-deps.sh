#!/usr/bin/env bash
# Installs the Debian 12 packages one kind of work needs:
#
#   scripts/install-deps.sh build    build the plug-ins, the app and the renderer, and run them
#   scripts/install-deps.sh test     build as well the tests and benchmarks, and run the tests
#   scripts/install-deps.sh bench    as test, plus the delays the benchmark compares with
#   scripts/install-deps.sh package  what `make package` adds to build: Debian's package tools
#   scripts/install-deps.sh assets   what scripts/make-fonts.py and make-artwork.py read
#
# Several kinds may be named at once. Idempotent: does nothing (and touches no
# package list) when all are present. On any other system it stops at once
# with one line naming the packages to install by hand; with DEPS=manual in
# the environment (`make DEPS=manual …`) it then does nothing.
set -euo pipefail

if [ "${DEPS:-}" = manual ]; then
  echo "install-deps: skipped (DEPS=manual)" >&2
  exit 0
fi

build_packages=(
  # toolchain; dpkg-dev and patch unpack and patch JUCE (scripts/fetch-juce.sh)
  build-essential cmake ninja-build pkg-config dpkg-dev patch
  # a compiler cache kept outside the clone (CMakePresets.json)
  ccache
  # JUCE on Linux
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-openssl-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
  libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libglu1-mesa-dev
  libpng-dev libjpeg-dev zlib1g-dev ladspa-sdk lv2-dev
  # JUCE's LV2 build step opens the editor: a headless display for it
  xvfb xauth
  # the renderer's audio files: WAV, AIFF, FLAC and Ogg Vorbis in one library
  libsndfile1-dev
)
test_packages=(
  # test and benchmark libraries; the project's own LV2 host, Debian's lv2file,
  # the LV2 validator and a real DAW (Ardour, driven headless)
  googletest libgtest-dev libbenchmark-dev liblilv-dev lv2file sordi ardour
  # clang with its sanitizer and libFuzzer runtimes, for the fuzzers' tree
  clang-14 libclang-rt-14-dev
  # screenshots, real input events, a locale with a decimal comma, Python helpers,
  # the stacks of a program that hangs in a test, a desktop's scale settings
  # (XSETTINGS) for the scaled-window tests, the connections a test watches
  imagemagick xdotool locales python3 gdb xsettingsd strace
  # the page's tests: node and npm for the runner, the two browser engines,
  # and a font with Chinese glyphs (the page's own font has none), so that
  # the windows show the Chinese texts as a Chinese desktop would
  nodejs npm chromium webkit2gtk-driver fonts-wqy-microhei
  # the check that these lists are complete, in a minimal Debian root, and the
  # packages installed in one
  debootstrap
  # the window benchmark's host and JACK dummy server (small; what the tests
  # already install covers most of what they need)
  jalv jackd2
)
package_packages=(
  # dpkg-shlibdeps, dpkg-gencontrol and dpkg-deb come with dpkg-dev (build);
  # lintian checks the package, desktop-file-validate the desktop entry,
  # help2man checks the committed man page against wrenlow-render --help
  lintian desktop-file-utils help2man
)
bench_packages=(
  # peers for the side-by-side benchmark
  mda-lv2 calf-plugins lsp-plugins-lv2
)
asset_packages=(
  # the page's fonts and artwork are made from these
  fonts-ebgaramond python3 python3-fonttools python3-brotli python3-numpy python3-pil
)

usage() {
  echo "usage: $0 build|test|bench|package|assets ..." >&2
  exit 2
}

[ $# -gt 0 ] || usage
packages=()
for kind in "$@"; do
  case "$kind" in
    build) packages+=("${build_packages[@]}") ;;
    test) packages+=("${build_packages[@]}" "${test_packages[@]}" "${package_packages[@]}") ;;
    bench) packages+=("${build_packages[@]}" "${test_packages[@]}" "${package_packages[@]}" "${bench_packages[@]}") ;;
    package) packages+=("${package_packages[@]}") ;;
    assets) packages+=("${asset_packages[@]}") ;;
    *) usage ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

# Other systems: say so before anything is half done.
os_id="" os_version="" os_name="this system"
if [ -r /etc/os-release ]; then
  # shellcheck disable=SC1091
  . /etc/os-release
  os_id=${ID:-} os_version=${VERSION_ID:-} os_name=${PRETTY_NAME:-$os_id $os_version}
fi
if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  os_name="$os_name without apt-get and dpkg-query"
  os_id=unusable
fi
if [ "$os_id" != debian ] || [ "$os_version" != 12 ]; then
  echo "install-deps: installs packages on Debian 12 (bookworm) only, not on $os_name; install the equivalents of these Debian packages by hand, then run make with DEPS=manual: ${packages[*]}" >&2
  exit 1
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

missing=()
for p in "${packages[@]}"; do
  case "$p" in
    # A node from elsewhere (NodeSource's, say) brings its own npm and
    # conflicts with Debian's package.
    npm) command -v npm >/dev/null && continue ;;
  esac
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    echo "install-deps: installing ${missing[*]} (through sudo)" >&2
    exec sudo "$0" "$@"
  fi
  echo "install-deps: missing packages: ${missing[*]}; run as root, or install them with apt-get install" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
