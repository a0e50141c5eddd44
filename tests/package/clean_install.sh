#!/usr/bin/env bash
# The packages installed where nothing else is: a minimal Debian 12 root
# (debootstrap's minbase, the one tests/setup/clean_debian_root.sh keeps).
#
#   tests/package/clean_install.sh PACKAGE_DIR VERSION LV2_URI
#
# 1. The Debian package, as a user installs it: `apt-get install ./wrenlow….deb`
#    (without recommends, so its Depends alone must do). lv2ls (lilv-utils, a
#    test tool) lists the plug-in, `wrenlow-render --demo` writes audio, the
#    app's window shows the page's paper (a screenshot of the X screen), and
#    `apt-get purge wrenlow` leaves none of the package's files.
# 2. The archive, in a new user's home, installed by running the `$ ` lines of
#    its INSTALL.txt: the same three checks as that user.
#
# Needs root and Debian's package registry; without them it says why and
# exits 77 (skipped). Kept in $WRENLOW_CLEAN_ROOT_CACHE (default
# /var/cache/wrenlow-clean-root) between runs: the minimal root, and a copy of
# it with the package's dependencies and the test tools installed, made again
# when the package's Depends line changes. Each run works on a fresh copy of
# the latter. The X server is this machine's Xvfb, shared into the root.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${WRENLOW_CLEAN_ROOT_CACHE:-/var/cache/wrenlow-clean-root}
label=package-install
# shellcheck source=../setup/clean_root_common.sh
. "$here/../setup/clean_root_common.sh"
# Installed into the root beside the package: lv2ls.
test_tools="lilv-utils"
screen="1280x1024x24"

# ---- Checks run from this machine, on what the root produced --------------------------

# A float or integer WAV with at least a second of sound that is not silence.
check_audio() {
  python3 - "$1" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
    sys.exit(f"{sys.argv[1]}: not a WAV file")
pos, fmt, samples = 12, None, None
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    body = data[pos + 8:pos + 8 + size]
    if tag == b"fmt ":
        fmt = struct.unpack("<HHIIHH", body[:16])
    elif tag == b"data":
        samples = body
    pos += 8 + size + (size & 1)
if fmt is None or not samples:
    sys.exit(f"{sys.argv[1]}: no audio in it")
kind, channels, rate, _, _, bits = fmt
if bits != 32 or kind not in (3, 0xFFFE):
    sys.exit(f"{sys.argv[1]}: expected 32-bit float samples, got format {kind} with {bits} bits")
values = struct.unpack(f"<{len(samples) // 4}f", samples[: len(samples) // 4 * 4])
seconds = len(values) / channels / rate
peak = max(abs(v) for v in values)
if seconds < 1 or not math.isfinite(peak) or peak < 0.01:
    sys.exit(f"{sys.argv[1]}: {seconds:.2f} s with peak {peak}: no real audio")
print(f"{channels} channels, {rate} Hz, {seconds:.2f} s, peak {peak:.3f}")
PY
}

# Whether a screenshot (PPM) holds the page: at least half a panel's worth of
# the paper's browns, which neither the editor's black background, the white
# of an empty web view nor the missing-WebKit message has.
shows_page() {
  python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
parts = data.split(maxsplit=4)
if parts[0] != b"P6":
    sys.exit("not a PPM screenshot")
width, height, pixels = int(parts[1]), int(parts[2]), parts[4]
paper = 0
colours = set()
for i in range(0, width * height * 3, 3):
    r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
    colours.add((r >> 3, g >> 3, b >> 3))
    if 140 <= r <= 250 and 100 <= g <= 235 and 50 <= b <= 205 and r >= g >= b and r - b >= 30:
        paper += 1
print(f"{paper} paper-coloured pixels, {len(colours)} colours")
sys.exit(0 if paper >= 700 * 196 // 2 and len(colours) > 50 else 1)
PY
}

# ---- Inside a private mount namespace ---------------------------------------------------

# The commands of a step, as root in the root, or as the root's user alice
# (with the PATH Debian's ~/.profile gives a user who has a ~/.local/bin).
set_runners() {
  root_shell=(chroot "$work" /usr/bin/env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 TERM=dumb
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DISPLAY="$display"
    DEBIAN_FRONTEND=noninteractive /bin/bash -c)
  user_shell=(chroot --userspec=alice:alice "$work" /usr/bin/env -i HOME=/home/alice USER=alice LOGNAME=alice
    LANG=C.UTF-8 TERM=dumb PATH=/home/alice/.local/bin:/usr/local/bin:/usr/bin:/bin DISPLAY="$display"
    /bin/bash -c)
}
in_root() { "${root_shell[@]}" "$1"; }
as_user() { "${user_shell[@]}" "cd ~ && $1"; }

# Starts the app (in its own process group) as WHO (root or user), waits up to a
# minute for its window to show the page, keeps the screenshot, ends the app.
app_shows_page() {
  local who=$1 shot=$2 started pid
  local -n shell=${who}_shell
  started=$(date +%s)
  setsid "${shell[@]}" 'exec Wrenlow' >"$logs/app-$(basename "$shot" .png).log" 2>&1 &
  pid=$!
  local shown=1
  while [ $(($(date +%s) - started)) -lt 60 ]; do
    sleep 2
    kill -0 "$pid" 2>/dev/null || { say "the app exited: $(tail -n 5 "$logs/app-$(basename "$shot" .png).log")"; break; }
    import -display "$display" -window root -depth 8 "ppm:$logs/screen.ppm" 2>/dev/null || continue
    if shows_page "$logs/screen.ppm" >"$logs/screen.txt"; then
      shown=0
      break
    fi
  done
  import -display "$display" -window root "$shot" 2>/dev/null || true
  kill -TERM -- "-$pid" 2>/dev/null || true
  sleep 1
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ $shown -eq 0 ] || { say "screen: $(cat "$logs/screen.txt" 2>/dev/null)"; return 1; }
  say "  the window shows the page after $(($(date +%s) - started)) s ($(cat "$logs/screen.txt"))"
}

run_inside() {
  work=$1 display=$2 logs=$3 deb_name=$4 tar_name=$5 uri=$6
  mount --rbind /proc "$work/proc"
  mount --rbind /dev "$work/dev"
  mount --rbind /sys "$work/sys"
  mkdir -p "$work/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$work/tmp/.X11-unix"
  set_runners

  say "the Debian package"
  in_root "apt-get install -y -q --no-install-recommends /root/$deb_name" >"$logs/apt-install.log" 2>&1 \
    || { tail -n 20 "$logs/apt-install.log" >&2; fail "apt-get install ./$deb_name"; }
  in_root "dpkg-query -L wrenlow" >"$logs/package-files.txt"
  for path in /usr/lib/vst3/Wrenlow.vst3 /usr/lib/lv2/Wrenlow.lv2/manifest.ttl /usr/bin/Wrenlow /usr/bin/wrenlow-render \
    /usr/share/man/man1/wrenlow-render.1.gz /usr/share/applications/audio.calvenor.wrenlow.desktop; do
    grep -qx "$path" "$logs/package-files.txt" || fail "the package has no $path"
  done

  in_root "lv2ls" >"$logs/lv2ls.txt" 2>&1 || fail "lv2ls: $(cat "$logs/lv2ls.txt")"
  grep -qx "$uri" "$logs/lv2ls.txt" || fail "lv2ls does not list $uri: $(cat "$logs/lv2ls.txt")"
  say "  lv2ls lists $uri"

  in_root "cd /root && wrenlow-render --demo out.wav" >"$logs/render.log" 2>&1 \
    || fail "wrenlow-render --demo: $(cat "$logs/render.log")"
  audio=$(check_audio "$work/root/out.wav" 2>&1) || fail "wrenlow-render --demo wrote no audio: $audio"
  say "  wrenlow-render --demo: $audio"

  app_shows_page root "$logs/package-app.png" || fail "the app's window never showed the page (see $logs/package-app.png)"

  in_root "apt-get purge -y -q wrenlow" >"$logs/apt-purge.log" 2>&1 || fail "apt-get purge wrenlow: $(tail -n 5 "$logs/apt-purge.log")"
  local left=()
  while IFS= read -r path; do
    [ "$path" != /. ] || continue
    if [ -d "$work$path" ] && [ ! -L "$work$path" ]; then
      # A folder may stay where other packages own it too.
      in_root "dpkg-query -S '$path'" >/dev/null 2>&1 || left+=("$path/")
    elif [ -e "$work$path" ] || [ -L "$work$path" ]; then
      left+=("$path")
    fi
  done <"$logs/package-files.txt"
  [ ${#left[@]} -eq 0 ] || fail "after apt-get purge wrenlow these are still there: ${left[*]}"
  say "  apt-get purge wrenlow left none of its $(wc -l <"$logs/package-files.txt") paths"

  say "the archive, for one user"
  in_root "useradd --create-home --shell /bin/bash alice"
  cp "$work/root/$tar_name" "$work/home/alice/"
  in_root "chown alice:alice /home/alice/$tar_name"
  local folder=${tar_name%.tar.gz}
  as_user "tar -xzf $tar_name" || fail "tar -xzf $tar_name"
  # The note's own commands, in the order it gives them.
  sed -n 's/^    \$ //p' "$work/home/alice/$folder/INSTALL.txt" >"$logs/install-steps.sh"
  [ -s "$logs/install-steps.sh" ] || fail "INSTALL.txt gives no commands"
  as_user "cd $folder && set -ex && $(cat "$logs/install-steps.sh")" >"$logs/install-steps.log" 2>&1 \
    || fail "INSTALL.txt's commands: $(tail -n 5 "$logs/install-steps.log")"
  say "  followed INSTALL.txt ($(wc -l <"$logs/install-steps.sh") commands)"

  as_user "lv2ls" >"$logs/lv2ls-user.txt" 2>&1 || fail "lv2ls: $(cat "$logs/lv2ls-user.txt")"
  grep -qx "$uri" "$logs/lv2ls-user.txt" || fail "lv2ls does not list $uri from ~/.lv2"
  say "  lv2ls lists $uri from ~/.lv2"
  as_user "wrenlow-render --demo out.wav" >"$logs/render-user.log" 2>&1 \
    || fail "wrenlow-render --demo: $(cat "$logs/render-user.log")"
  audio=$(check_audio "$work/home/alice/out.wav" 2>&1) || fail "wrenlow-render --demo wrote no audio: $audio"
  say "  ~/.local/bin/wrenlow-render --demo: $audio"
  app_shows_page user "$logs/archive-app.png" || fail "the app's window never showed the page (see $logs/archive-app.png)"
}

if [ "${1:-}" = --inside ]; then
  shift
  run_inside "$@"
  exit 0
fi

# ---- Outside: the roots ----------------------------------------------------------------

[ $# -eq 3 ] || { echo "usage: $0 PACKAGE_DIR VERSION LV2_URI" >&2; exit 2; }
packages=$(cd "$1" && pwd)
version=$2
uri=$3

require_root_making setsid dpkg-deb Xvfb import

arch=$(dpkg --print-architecture)
cpu=$(dpkg-architecture -qDEB_HOST_GNU_CPU 2>/dev/null)
deb_name="wrenlow_${version}_${arch}.deb"
tar_name="wrenlow-$version-linux-$cpu.tar.gz"
for file in "$deb_name" "$tar_name"; do
  [ -f "$packages/$file" ] || fail "no $packages/$file: make package first"
done

started=$(date +%s)
mkdir -p "$cache"

# The minimal root, made as (and shared with) tests/setup/clean_debian_root.sh.
exec 9>"$cache/lock"
flock 9
ensure_minimal_root
exec 9>&-

exec 8>"$cache/package.lock"
flock 8

# The package's dependencies, installed by apt from the package itself: the
# first run proves that apt finds them all; later runs with the same Depends
# line start from here.
depends=$(dpkg-deb -f "$packages/$deb_name" Depends)
key=$(printf '%s\n%s\n' "$depends" "$test_tools" | sha256sum | cut -c1-16)
runtime="$cache/package-runtime-$key"
if [ ! -f "$runtime/.complete" ]; then
  say "installing the package's dependencies into a copy of the minimal root (once per Depends line)"
  for old in "$cache"/package-runtime-*; do
    [ -e "$old" ] || continue
    no_mounts_under "$old"
    rm -rf "$old"
  done
  cp -a "$base" "$runtime"
  rm -f "$runtime/.complete"
  prepare_root "$runtime"
  cp "$packages/$deb_name" "$runtime/root/"
  unshare --mount --propagation private bash -c '
    set -e
    mount --rbind /proc "$1/proc"
    mount --rbind /dev "$1/dev"
    exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
      /bin/bash -c "apt-get update -q && apt-get install -y -q --no-install-recommends /root/$2 $3 \
        && dpkg --purge wrenlow && apt-get clean"
  ' _ "$runtime" "$deb_name" "$test_tools" >"$cache/package-runtime.log" 2>&1 \
    || { tail -n 20 "$cache/package-runtime.log" >&2; fail "apt-get could not install the package and its dependencies; see $cache/package-runtime.log"; }
  rm -f "$runtime/root/$deb_name"
  touch "$runtime/.complete"
  say "  done in $(($(date +%s) - started)) s; $(grep -c '^Setting up' "$cache/package-runtime.log") packages set up"
fi

work="$cache/package-work"
no_mounts_under "$work"
rm -rf "$work"
cp -a "$runtime" "$work"
rm -f "$work/.complete"
cp "$packages/$deb_name" "$packages/$tar_name" "$work/root/"
logs="$cache/package-logs"
rm -rf "$logs"
mkdir -p "$logs"

# A private X server for the app's window.
Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" 3>"$logs/display" 2>"$logs/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$logs/display" ] && break
  sleep 0.1
done
[ -s "$logs/display" ] || fail "Xvfb did not start: $(cat "$logs/xvfb.log")"
display=":$(head -n 1 "$logs/display")"

status=0
unshare --mount --propagation private "$0" --inside "$work" "$display" "$logs" "$deb_name" "$tar_name" "$uri" || status=$?
say "took $(($(date +%s) - started)) s"
if [ $status -ne 0 ]; then
  say "the root is kept for a look: $work (logs and screenshots in $logs)"
  exit 1
fi
rm -rf "$work"
say "passed (screenshots in $logs)"
