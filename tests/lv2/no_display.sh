#!/usr/bin/env bash
# A host run without a display (a console tool, a server, a script such as
# Ardour's Lua tool) must not find one: with DISPLAY unset the plug-in, run
# by the strict host, connects to no X server, though one may be listening
# at :0 (another user's).
#
#   tests/lv2/no_display.sh LV2_TEST_PROGRAM
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 LV2_TEST_PROGRAM" >&2; exit 2; }
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

env -u DISPLAY -u XAUTHORITY strace -f -qq -e trace=connect -o "$trace" \
  "$1" --gtest_filter='StrictHost.ReactivationForgetsWhatWasPlayedBefore' >/dev/null
if grep -E 'X11-unix|htons\(60[0-9][0-9]\)' "$trace" >&2; then
  echo "no_display: with no DISPLAY set the plug-in connected to an X server (above)" >&2
  exit 1
fi
echo "no_display: the plug-in ran and processed with no DISPLAY and opened no X connection"
