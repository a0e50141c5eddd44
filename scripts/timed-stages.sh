#!/usr/bin/env bash
# Runs the stages of `make test` and prints, at the end, how long each took,
# so that a slow stage shows at a glance. The first stage that fails ends the
# run; the table is printed either way.
#
#   scripts/timed-stages.sh NAME COMMAND [NAME COMMAND]...
#
# A NAME that starts with "&" runs its COMMAND in the background, at the
# lowest CPU priority, alongside the stage that follows it; the stage after
# that one first waits for it. This is for a compile that can use the cores
# a stage of tests leaves idle (tests waiting on windows, browsers, hosts and
# downloads) without taking them from the tests. Its output goes to
# $STAGE_LOG_DIR/<name>.log (default build/) and is shown if it fails.
set -uo pipefail

[ $# -gt 0 ] && [ $(($# % 2)) -eq 0 ] || { echo "usage: $0 NAME COMMAND [NAME COMMAND]..." >&2; exit 2; }

log_dir=${STAGE_LOG_DIR:-build}
run_started=$(date +%s)
names=() seconds=() results=()
bg_pid='' bg_name='' bg_log='' bg_started=0 bg_alongside=''

report() {
  local i
  echo
  echo "make test: stage times"
  for i in "${!names[@]}"; do
    printf '  %-26s %4d min %02d s  %s\n' "${names[$i]}" $((seconds[i] / 60)) $((seconds[i] % 60)) "${results[$i]}"
  done
  local total=$(($(date +%s) - run_started))
  printf '  %-26s %4d min %02d s\n' "all (wall clock)" $((total / 60)) $((total % 60))
}

stop_background() {
  [ -n "$bg_pid" ] || return 0
  kill -TERM -- "-$bg_pid" 2>/dev/null
  wait "$bg_pid" 2>/dev/null
  echo "timed-stages: stopped \"$bg_name\", which was still running (its output: $bg_log)" >&2
  bg_pid=''
}
trap 'stop_background; report' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

record() { # name, started, status, note
  names+=("$1")
  seconds+=($(($(date +%s) - $2)))
  if [ "$3" -ne 0 ]; then results+=("FAILED${4:+ $4}"); else results+=("passed${4:+ $4}"); fi
}

wait_background() {
  [ -n "$bg_pid" ] || return 0
  local waiting_from status
  waiting_from=$(date +%s)
  echo "timed-stages: waiting for \"$bg_name\" (its output: $bg_log)"
  wait "$bg_pid"
  status=$?
  bg_pid=''
  record "$bg_name" "$bg_started" "$status" \
    "(alongside $bg_alongside; $(($(date +%s) - waiting_from)) s waited for it after)"
  if [ "$status" -ne 0 ]; then
    echo "timed-stages: \"$bg_name\" failed; the end of its output ($bg_log):" >&2
    tail -n 80 "$bg_log" >&2
    exit "$status"
  fi
}

while [ $# -gt 0 ]; do
  name=$1 command=$2
  shift 2
  if [ "${name#&}" != "$name" ]; then
    wait_background
    bg_name=${name#&}
    bg_log="$log_dir/$(echo "$bg_name" | tr -c 'A-Za-z0-9\n' '-').log"
    mkdir -p "$log_dir"
    echo "timed-stages: \"$bg_name\" starts in the background (its output: $bg_log)"
    bg_started=$(date +%s)
    # Its own process group, so that a failed run stops all of it.
    setsid nice -n 19 bash -c "$command" </dev/null >"$bg_log" 2>&1 &
    bg_pid=$!
    bg_alongside=${1:-}
    continue
  fi
  if [ -n "$bg_pid" ] && [ "$bg_alongside" != "$name" ]; then
    wait_background
  fi
  started=$(date +%s)
  bash -c "$command"
  status=$?
  record "$name" "$started" "$status"
  [ "$status" -eq 0 ] || exit "$status"
done
wait_background
