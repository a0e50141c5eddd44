#!/usr/bin/env bash
# Runs a command on a private Xvfb, whether or not a desktop is running:
#
#   scripts/with-xvfb.sh COMMAND [ARG]...
#
# The server picks a free display itself (-displayfd), so that runs started
# at the same moment never take the same one (xvfb-run -a's check-then-start
# can). XVFB_SCREEN sets the screen (default 1280x1024x24).
set -uo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG]..." >&2; exit 2; }

dir=$(mktemp -d)
xvfb=''
finish() {
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

Xvfb -displayfd 3 -nolisten tcp -screen 0 "${XVFB_SCREEN:-1280x1024x24}" 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
for _ in $(seq 300); do
  grep -q '^[0-9]' "$dir/display" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
display=$(grep -m1 '^[0-9]' "$dir/display" 2>/dev/null) || {
  echo "with-xvfb: Xvfb did not start: $(tail -n 3 "$dir/log")" >&2
  exit 1
}
DISPLAY=":$display" "$@"
