#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: does nothing (and touches no package list) when all are present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config dpkg-dev patch
  # JUCE on Linux
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-openssl-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
  libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libglu1-mesa-dev
  libpng-dev libjpeg-dev zlib1g-dev ladspa-sdk lv2-dev
  # headless display for the LV2 manifest step and editor tests
  xvfb xauth imagemagick
  # a locale with a decimal comma is compiled by a test
  locales
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev liblilv-dev lilv-utils
  # peers for the side-by-side benchmark
  mda-lv2 calf-plugins lsp-plugins-lv2
  # the page's tests: node for the runner, the two browser engines
  nodejs chromium webkit2gtk-driver
  # real input events for the editor tests
  xdotool
  # the page's fonts and artwork are made from these by scripts/
  fonts-ebgaramond python3-fonttools python3-brotli python3-numpy python3-pil
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or install them with sudo apt-get install)" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
