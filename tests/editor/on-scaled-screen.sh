#!/usr/bin/env bash
# Runs a command on a display of its own whose desktop settings ask for a
# scale, as a desktop's settings daemon announces them (XSETTINGS, served by
# xsettingsd):
#
#   on-scaled-screen.sh 'Xft/DPI 196608' COMMAND [ARG]...
#
# Settings are xsettingsd's lines, ';' between them; '' serves none. The
# display is private (and large enough for a window at 2x), so the settings
# reach no other test.
set -uo pipefail

[ $# -ge 2 ] || { echo "usage: $0 SETTINGS COMMAND [ARG]..." >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${WRENLOW_ON_SCALED_SCREEN:-}" ]; then
  export WRENLOW_ON_SCALED_SCREEN=1
  XVFB_SCREEN=${XVFB_SCREEN_SCALED:-2560x1600x24} exec "$here/../../scripts/with-xvfb.sh" "$0" "$@"
fi

settings=$1
shift
[ -n "$settings" ] || exec "$@"

dir=$(mktemp -d)
daemon=''
finish() {
  [ -z "$daemon" ] || { kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null; }
  rm -rf "$dir"
}
trap finish EXIT

tr ';' '\n' <<<"$settings" > "$dir/xsettingsd.conf"
xsettingsd -c "$dir/xsettingsd.conf" 2>"$dir/log" &
daemon=$!
# Served once it owns the selection; the program must find the settings at start.
for _ in $(seq 100); do
  grep -q 'Took ownership' "$dir/log" && break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.05
done
grep -q 'Took ownership' "$dir/log" || { echo "on-scaled-screen: xsettingsd did not start: $(cat "$dir/log")" >&2; exit 1; }

"$@"
