#!/usr/bin/env bash
# Runs the stages of `make test` and prints, at the end, how long each took,
# so that a slow stage shows at a glance. The first stage that fails ends the
# run; the table is printed either way.
#
#   scripts/timed-stages.sh NAME COMMAND [NAME COMMAND]...
#
# Stages whose NAME starts with "&" run in the background, one after another,
# alongside the next stage that does not; the stage after that one (or a
# later background stage) first waits for them. This lets work that needs
# the cores fill those that a stage of tests leaves idle while it waits on
# windows, browsers and hosts. Stages whose NAME starts with "&&" start at
# once, on their own, and run alongside every stage after them; the run
# waits for them at its end: work that shares nothing with the rest and
# spends much of its time waiting on downloads. The output of background
# stages goes to $STAGE_LOG_DIR/<name>.log (default build/), and its end is
# shown if one fails.
set -uo pipefail

[ $# -gt 0 ] && [ $(($# % 2)) -eq 0 ] || { echo "usage: $0 NAME COMMAND [NAME COMMAND]..." >&2; exit 2; }

log_dir=${STAGE_LOG_DIR:-build}
run_started=$(date +%s)
names=() seconds=() results=()
bg_pid='' bg_stages=() bg_commands=() bg_alongside=''
bg_results=$(mktemp)
own_pids=() own_names=() own_results=()

report() {
  local i total
  echo
  echo "make test: stage times"
  for i in "${!names[@]}"; do
    printf '  %-26s %4d min %02d s  %s\n' "${names[$i]}" $((seconds[i] / 60)) $((seconds[i] % 60)) "${results[$i]}"
  done
  total=$(($(date +%s) - run_started))
  printf '  %-26s %4d min %02d s\n' "all (wall clock)" $((total / 60)) $((total % 60))
}

log_of() { echo "$log_dir/$(echo "$1" | tr -c 'A-Za-z0-9\n' '-').log"; }

stop_group() { # pid, what it runs
  if kill -0 "$1" 2>/dev/null; then
    kill -TERM -- "-$1" 2>/dev/null
    echo "timed-stages: stopped the background stages $2, still running (their output: $log_dir)" >&2
  fi
  wait "$1" 2>/dev/null
}

stop_background() {
  local i
  [ -z "$bg_pid" ] || stop_group "$bg_pid" "${bg_stages[*]}"
  bg_pid=''
  for i in "${!own_pids[@]}"; do
    stop_group "${own_pids[$i]}" "${own_names[$i]}"
  done
  own_pids=()
}
trap 'stop_background; rm -f "$bg_results" "${own_results[@]}"; report' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

record() { # name, seconds, status, note
  names+=("$1")
  seconds+=("$2")
  if [ "$3" -ne 0 ]; then results+=("FAILED${4:+ $4}"); else results+=("passed${4:+ $4}"); fi
}

# Stages in the background, one after another (name, command pairs), each
# line of the results file saying how one went; sets `launched`.
launch() {
  local results=$1 queued=()
  shift
  while [ $# -gt 0 ]; do
    queued+=("$1" "$(log_of "$1")" "$2")
    shift 2
  done
  mkdir -p "$log_dir"
  : >"$results"
  # Its own process group, so that a failed run stops all of it.
  setsid bash -c '
    results=$1; shift
    while [ $# -gt 0 ]; do
      started=$(date +%s)
      bash -c "$3" </dev/null >"$2" 2>&1
      status=$?
      printf "%s\t%s\t%s\n" "$1" $(($(date +%s) - started)) "$status" >>"$results"
      [ "$status" -eq 0 ] || exit "$status"
      shift 3
    done' _ "$results" "${queued[@]}" &
  launched=$!
}

# The queued "&" stages.
start_background() {
  local i pairs=()
  for i in "${!bg_stages[@]}"; do
    pairs+=("${bg_stages[$i]}" "${bg_commands[$i]}")
  done
  echo "timed-stages: in the background, alongside \"$bg_alongside\": ${bg_stages[*]} (output in $log_dir)"
  launch "$bg_results" "${pairs[@]}"
  bg_pid=$launched
}

# A "&&" stage, at once.
start_own() {
  local results
  results=$(mktemp)
  echo "timed-stages: on its own, alongside the stages after it: $1 (output in $log_dir)"
  launch "$results" "$1" "$2"
  own_pids+=("$launched") own_names+=("$1") own_results+=("$results")
}

# Waits for a group of background stages, records how each went and ends the
# run, with the end of its output, if one failed.
#   collect PID RESULTS_FILE WHAT NOTE
collect() {
  local waiting_from name took status failed=''
  waiting_from=$(date +%s)
  echo "timed-stages: waiting for $3"
  wait "$1"
  while IFS=$'\t' read -r name took status; do
    record "$name" "$took" "$status" "$4"
    [ "$status" -eq 0 ] || failed=$name
  done <"$2"
  echo "timed-stages: $(($(date +%s) - waiting_from)) s waited for $3"
  if [ -n "$failed" ]; then
    echo "timed-stages: \"$failed\" failed; the end of its output ($(log_of "$failed")):" >&2
    tail -n 80 "$(log_of "$failed")" >&2
    exit 1
  fi
}

wait_own() {
  local i
  for i in "${!own_pids[@]}"; do
    collect "${own_pids[$i]}" "${own_results[$i]}" "${own_names[$i]}" "(alongside the stages after it)"
  done
  own_pids=()
}

wait_background() {
  [ -n "$bg_pid" ] || return 0
  local pid=$bg_pid
  bg_pid=''
  collect "$pid" "$bg_results" "${bg_stages[*]} (after \"$bg_alongside\")" "(alongside $bg_alongside)"
  bg_stages=() bg_commands=()
}

while [ $# -gt 0 ]; do
  name=$1 command=$2
  shift 2
  if [ "${name#&&}" != "$name" ]; then
    start_own "${name#&&}" "$command"
    continue
  fi
  if [ "${name#&}" != "$name" ]; then
    [ -z "$bg_pid" ] || wait_background
    bg_stages+=("${name#&}") bg_commands+=("$command")
    continue
  fi
  if [ -n "$bg_pid" ]; then
    wait_background
  elif [ ${#bg_stages[@]} -gt 0 ]; then
    bg_alongside=$name
    start_background
  fi
  started=$(date +%s)
  bash -c "$command"
  status=$?
  record "$name" $(($(date +%s) - started)) "$status"
  [ "$status" -eq 0 ] || exit "$status"
done
[ ${#bg_stages[@]} -eq 0 ] || [ -n "$bg_pid" ] || { bg_alongside="nothing"; start_background; }
wait_background
wait_own
