#!/usr/bin/env bash
# Runs the stages of `make test` one after another and prints, at the end,
# how long each took, so that a slow stage shows at a glance. The first stage
# that fails ends the run; the table is printed either way.
#
#   scripts/timed-stages.sh NAME COMMAND [NAME COMMAND]...
set -uo pipefail

[ $# -gt 0 ] && [ $(($# % 2)) -eq 0 ] || { echo "usage: $0 NAME COMMAND [NAME COMMAND]..." >&2; exit 2; }

names=() seconds=() results=()
report() {
  local total=0 i
  echo
  echo "make test: stage times"
  for i in "${!names[@]}"; do
    printf '  %-26s %4d min %02d s  %s\n' "${names[$i]}" $((seconds[i] / 60)) $((seconds[i] % 60)) "${results[$i]}"
    total=$((total + seconds[i]))
  done
  printf '  %-26s %4d min %02d s\n' "all" $((total / 60)) $((total % 60))
}
trap report EXIT

while [ $# -gt 0 ]; do
  name=$1 command=$2
  shift 2
  started=$(date +%s)
  bash -c "$command"
  status=$?
  names+=("$name")
  seconds+=($(($(date +%s) - started)))
  if [ $status -ne 0 ]; then
    results+=("FAILED")
    exit $status
  fi
  results+=("passed")
done
