#!/usr/bin/env bash
# wrenlow-render's manual page, made by help2man from the program's own --help
# and --version plus the sections in packaging/man/wrenlow-render.h2m:
#
#   scripts/man-page.sh RENDERER > packaging/man/wrenlow-render.1
#   scripts/man-page.sh --check RENDERER packaging/man/wrenlow-render.1
#
# The page is committed, so building needs no help2man; --check (a test) fails
# when the page no longer matches what the program prints. The page is dated
# with the month of SOURCE_DATE_EPOCH, else of today; --check keeps the
# committed page's date.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--check] RENDERER [PAGE]" >&2; exit 2; }
renderer=$(realpath "$1")

# Month names in English whatever the locale.
export LC_ALL=C

make_page() {
  help2man --no-info --section=1 \
    --name="run the Wrenlow stereo delay over an audio file" \
    --manual="User Commands" \
    --include="$here/../packaging/man/wrenlow-render.h2m" \
    "$renderer"
}

if [ $check -eq 0 ]; then
  make_page
  exit 0
fi

page=${2:?the committed page to check}
# .TH WRENLOW-RENDER "1" "March 2026" "wrenlow-render 1.9.1" "User Commands"
month=$(awk -F'"' '/^\.TH /{print $4; exit}' "$page")
SOURCE_DATE_EPOCH=$(date -u -d "1 $month 12:00" +%s) || { echo "no date on the .TH line of $page" >&2; exit 1; }
export SOURCE_DATE_EPOCH
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
make_page >"$fresh"
if ! diff -u "$page" "$fresh"; then
  echo "$page is out of date with $renderer --help/--version; write it again with:" >&2
  echo "  scripts/man-page.sh $1 > $page" >&2
  exit 1
fi
echo "man page up to date"
