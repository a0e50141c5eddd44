#!/usr/bin/env bash
# Runs one fuzzer: first every input of its corpus (the seeds this script has
# made, the committed regression cases and what earlier runs found), then new
# inputs for SECONDS.
#
#   fuzz/run-fuzzer.sh FUZZER NAME WORK SECONDS [libFuzzer options...]
#
# NAME is state-blob, preset-text or preset-file. WORK keeps the seeds, the
# growing corpus and any finding (WORK/findings/NAME-crash-…), which is the
# input to add to fuzz/regressions/NAME/ once fixed.
set -euo pipefail

[ $# -ge 4 ] || { echo "usage: $0 FUZZER NAME WORK SECONDS [libFuzzer options...]" >&2; exit 2; }
fuzzer=$1 name=$2 work=$3 seconds=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)

python3 "$here/make_seed_corpus.py" "$work/seeds" "$name"
mkdir -p "$work/corpus/$name" "$work/findings"
corpora=("$work/corpus/$name" "$work/seeds/$name")
[ -d "$here/regressions/$name" ] && corpora+=("$here/regressions/$name")

# The syntax of what each reads, so that mutations reach document types,
# entities, escapes and surrogate pairs: a saved state is XML with JSON inside.
case $name in
  state-blob) dictionaries=("$here/dictionaries/xml.dict" "$here/dictionaries/json.dict") ;;
  *) dictionaries=("$here/dictionaries/json.dict") ;;
esac
cat "${dictionaries[@]}" >"$work/$name.dict"

# Every sanitizer report is a finding; leaks included.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

echo "fuzz: $name for ${seconds}s over ${corpora[*]}"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -dict="$work/$name.dict" -artifact_prefix="$work/findings/$name-" "$@" "${corpora[@]}"
