#!/usr/bin/env bash
# The README's set-up, tried where nothing else is installed: a minimal
# Debian 12 root (debootstrap's minbase, plus git, make and sudo, as a newcomer
# has them), with the project cloned into it. In that root it runs
#   1. `make deps`       what `make run` installs, then checks that every
#                        program `make run` calls is there;
#   2. `make test-deps`  what `make test` installs, then checks that every
#                        program the build and the tests call is there;
#   3. the page tests' runner on the node Debian ships: every test file
#      parses there, and the harness's own tests (the server, both browser
#      engines, screenshots, real input) and the texts' golden check pass.
#      The page tests themselves run in the build's CTest; running each a
#      second time here would prove nothing more about the set-up.
# The programs come from tests/setup/programs_called.py, which reads them from
# the Makefile, the scripts, the CMake files and the tests.
#
#   tests/setup/clean_debian_root.sh [--full] [REPO]
#
# What it proves depends only on its inputs: the scripts, the Makefile, the
# CMake presets, the JUCE patches, the page tests' package files, their
# harness and this folder, and the list of programs the project calls. When none of them changed
# since its last green run on this machine, it says so and skips (exit 77);
# WRENLOW_CLEAN_ROOT_ALWAYS=1 runs it anyway.
#
# --full goes on to the whole of the README's commands in the root, each timed:
# `make build` (what `make run` does before it opens the app) right after
# `make deps`, and `make test` at the end. It builds JUCE three times: long; run it under `taskset -c 0,1` to see
# what a 2-core machine takes.
#
# The project is taken as it stands in REPO's working tree: its commits plus
# uncommitted changes and new files that git does not ignore.
#
# Needs root and the package registries (Debian's and npm's); without them it
# says why and exits 77 (skipped). The minimal root and the downloaded packages
# are kept in $WRENLOW_CLEAN_ROOT_CACHE (default /var/cache/wrenlow-clean-root)
# between runs; each run works on a fresh copy of the root. The root gets this
# machine's DNS settings, its locally trusted certificates and its npm
# registry, so that it reaches the registries the way the machine does.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
full=0
if [ "${1:-}" = --full ]; then
  full=1
  shift
fi
repo=$(cd "${1:-$here/../..}" && pwd)
cache=${WRENLOW_CLEAN_ROOT_CACHE:-/var/cache/wrenlow-clean-root}
label=clean-root
# shellcheck source=clean_root_common.sh
. "$here/clean_root_common.sh"

require_root_making git npm
# npm's registry, as this machine's own npm is set up.
registry=$(npm config get registry 2>/dev/null || true)
reachable "$registry" || skip "npm's registry (as this machine's npm is configured) cannot be reached"

mkdir -p "$cache/apt-archives/partial" "$cache/npm" "$cache/green"
# Its work root, its download caches and its marks are its own; the minimal
# root is shared with the package's clean install check, which takes the
# same lock only while it makes sure that root exists.
exec 8>"$cache/setup.lock"
flock 8

# ---- Skipped when nothing it checks changed since it last passed here ----------

inputs_digest() {
  (
    cd "$repo"
    # Tracked files as they stand in the working tree, and new ones git does
    # not ignore, with their names.
    git ls-files -z --cached --others --exclude-standard -- \
      scripts Makefile CMakePresets.json patches tests/page/package.json \
      tests/page/package-lock.json tests/page/support tests/page/harness.test.mjs tests/setup |
      sort -z | while IFS= read -r -d '' file; do
        [ -f "$file" ] && printf '%s\0' "$file" && sha256sum <"$file"
      done
    python3 "$here/programs_called.py" "$repo" | cut -f1
    python3 "$here/programs_called.py" --goal run "$repo" | cut -f1
  ) | sha256sum | cut -c1-16
}
digest=$(inputs_digest)
stamp="$cache/green/$digest"
if [ -f "$stamp" ] && [ "${WRENLOW_CLEAN_ROOT_ALWAYS:-0}" != 1 ] && [ $full -eq 0 ]; then
  skip "none of its inputs (scripts, Makefile, presets, patches, the page tests' package files and harness, tests/setup, the programs called) changed since it passed here on $(date -r "$stamp" '+%F %T') (inputs $digest); WRENLOW_CLEAN_ROOT_ALWAYS=1 runs it anyway"
fi
exec 9>"$cache/lock"
flock 9
ensure_minimal_root
exec 9>&-

# ---- A fresh copy of it, with the project --------------------------------------

work="$cache/work"
no_mounts_under "$work"
rm -rf "$work"
cp -a "$base" "$work"
rm -f "$work/.complete"
prepare_root "$work"

clone="$work/root/wrenlow"
git clone --quiet --no-hardlinks "$repo" "$clone"
git -C "$repo" diff HEAD --binary >"$work/root/uncommitted.diff"
[ ! -s "$work/root/uncommitted.diff" ] || git -C "$clone" apply --whitespace=nowarn "$work/root/uncommitted.diff"
(cd "$repo" && git ls-files -z --others --exclude-standard) | (cd "$repo" && xargs -0r cp --parents -t "$clone")
rm -f "$work/root/uncommitted.diff"

# The programs to look for, read from the project as it stands.
python3 "$here/programs_called.py" --goal run "$clone" >"$work/root/programs-run.txt"
python3 "$here/programs_called.py" "$clone" >"$work/root/programs-all.txt"

# ---- In the root ----------------------------------------------------------------

cat >"$work/root/check.sh" <<'INSIDE'
#!/bin/bash
# Runs inside the root, as its root user, from the clone.
set -uo pipefail
cd /root/wrenlow
status=0

missing_of() {
  local name places
  while IFS=$'\t' read -r name places; do
    case "$name" in
      /*) [ -e "$name" ] || echo "  $name (called at $places)" ;;
      *) command -v "$name" >/dev/null || echo "  $name (called at $places)" ;;
    esac
  done <"$1"
}

step() {
  local what=$1 log=$2
  shift 2
  echo "clean-root: $what"
  if ! "$@" >"$log" 2>&1; then
    echo "clean-root: FAILED: $what; the last lines of its output:" >&2
    tail -n 30 "$log" >&2
    return 1
  fi
}

programs() {
  local what=$1 list=$2 missing
  missing=$(missing_of "$list")
  if [ -n "$missing" ]; then
    echo "clean-root: FAILED: after $what, programs are missing:" >&2
    echo "$missing" >&2
    return 1
  fi
  echo "clean-root: after $what, all $(wc -l <"$list") programs are there"
}

# A failed step still says which programs are missing: that is often why.
step "make deps (what make run installs)" /root/deps.log make deps || status=1
programs "make deps" /root/programs-run.txt || status=1
[ $status -eq 0 ] || exit 1
# Built with no more than make run installs.
timed_make() {
  local started=$(date +%s)
  step "make $1 (the whole of it, on $(nproc) cores)" "/root/make-$1.log" make "$1" || return 1
  echo "clean-root: make $1 took $(($(date +%s) - started)) s"
}
[ "${FULL:-0}" != 1 ] || timed_make build || exit 1
step "make test-deps (what make test installs)" /root/test-deps.log make test-deps || status=1
programs "make test-deps" /root/programs-all.txt || status=1
[ $status -eq 0 ] || exit 1

echo "clean-root: page tests' runner on $(node --version)"
export WRENLOW_TEST_ARTIFACTS=/root/wrenlow/build/test-artifacts
for file in tests/page/*.test.mjs tests/page/support/*.mjs; do
  if ! node --check "$file" 2>"/root/page-check.log"; then
    echo "clean-root: FAILED: $file does not parse on $(node --version):" >&2
    cat /root/page-check.log >&2
    status=1
  fi
done
for name in i18n-module harness; do
  if (cd tests/page && timeout 900 node --test "$name.test.mjs") >"/root/page-$name.log" 2>&1; then
    echo "clean-root:   page.$name passed"
  else
    echo "clean-root: FAILED: page.$name; the last lines of its output:" >&2
    grep -v '^ *\(duration_ms\|\.\.\.\|---\)' "/root/page-$name.log" | tail -n 40 >&2
    status=1
  fi
done
[ $status -eq 0 ] || exit 1

[ "${FULL:-0}" != 1 ] || timed_make test || exit 1
INSIDE
chmod +x "$work/root/check.sh"

# The environment of a newcomer's root shell, plus what reaches the registries.
inside_env=(env -i HOME=/root USER=root LOGNAME=root TERM=dumb LANG=C.UTF-8
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  "npm_config_registry=$registry" "FULL=$full")
for proxy in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
  [ -z "${!proxy:-}" ] || inside_env+=("$proxy=${!proxy}")
done

started=$(date +%s)
status=0
unshare --mount --propagation private bash -c '
  set -e
  work=$1 cache=$2
  shift 2
  mount --rbind /proc "$work/proc"
  mount --rbind /dev "$work/dev"
  mount --rbind /sys "$work/sys"
  mkdir -p "$work/root/.npm"
  mount --bind "$cache/apt-archives" "$work/var/cache/apt/archives"
  mount --bind "$cache/npm" "$work/root/.npm"
  exec chroot "$work" "$@" /root/check.sh
' _ "$work" "$cache" "${inside_env[@]}" || status=$?

say "took $(($(date +%s) - started)) s in the root"
if [ "$status" -ne 0 ]; then
  say "the root is kept for a look: $work (logs in $work/root)"
  exit 1
fi
rm -rf "$work"
[ $full -eq 1 ] || touch "$stamp"
say "passed (inputs $digest)"
