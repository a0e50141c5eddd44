#!/usr/bin/env bash
# Runs one page test file with node's test runner. If WebKit's browser went
# away under the tests (WebDriver's "NoSuchSessionError": MiniBrowser died,
# which a loaded machine has seen happen), the file runs once more in a new
# browser and says so; that second run must pass whole. A failure without
# that loss fails at once.
set -uo pipefail

node=$1
file=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$node" --test "$file" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q "NoSuchSessionError" "$log"; then
  echo "run-file: WebKit's browser session was lost during $(basename "$file"); running it once more" >&2
  "$node" --test "$file"
  exit $?
fi
exit "$status"
