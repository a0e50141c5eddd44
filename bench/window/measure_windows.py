#!/usr/bin/env python3
"""What an open plug-in window costs a session, side by side with peers.

    bench/window/measure_windows.py BUILD_DIR [options]

BUILD_DIR is a configured build tree (build/release); the Wrenlow LV2 bundle
and wrenlow-window-host are taken from it. --bundle names another LV2 bundle;
the plug-in's URI is read from the bundle's manifest.ttl.

In one run it starts its own Xvfb display and its own JACK dummy server
(48000 Hz, 512 frames) and, for Wrenlow, Calf Vintage Delay and LSP Artistic
Delay, measures over the whole process tree of the host (the host, JUCE's
web-view helper, WebKit's processes):
  - CPU in % of one core (utime + stime from /proc/PID/stat) and wake-ups
    (context switches of all threads, per second), with no window in jalv's
    console host, then in jalv.gtk3 with the window open and silent, and
    again with a sine from jack_simple_client playing through the plug-in;
  - PSS in MB (sum of Pss from /proc/PID/smaps_rollup);
  - the number of processes;
  - open-to-paint: from the moment the host has loaded the plug-in and goes on
    to build its window and the plug-in's editor (jalv's "Update rate:" line;
    the window host's "opening" line) to the first screen capture of the
    window that already shows what it settles on (no more than 2 % of sampled
    pixels differ from the look it keeps for the next 2 s). The first open
    has a home with nothing in it yet and the plug-in's, GTK's and WebKit's
    files dropped from the page cache (posix_fadvise); the warm open is the
    next one, in the same home.
Then it opens Wrenlow and LSP Artistic Delay in one process (wrenlow-window-host)
once with one window and once with two, to show what each extra window adds.
(Calf's GTK 2 window cannot be embedded by a JUCE host.)

Every process it started is ended on the way out, on errors and Ctrl-C too.
Needs (Debian): xvfb, jackd2, jalv, calf-plugins, lsp-plugins-lv2, libx11-6
(scripts/install-deps.sh bench installs them). Python 3 standard library only.
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

CALF_URI = "http://calf.sourceforge.net/plugins/VintageDelay"
LSP_URI = "http://lsp-plug.in/plugins/lv2/art_delay_stereo"
# Where Debian's LV2 plug-ins are, in LV2_PATH's form.
SYSTEM_LV2_DIRS = "/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2:/usr/local/lib/lv2".split(":")
BUNDLE_IN_BUILD = "source/Wrenlow_artefacts/RelWithDebInfo/LV2/Wrenlow.lv2"
WINDOW_HOST_IN_BUILD = "bench/window/wrenlow-window-host"

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAINT_TOLERANCE = 0.02
PAINT_STABLE_S = 2.0
NOT_TIMED = "open-to-paint not timed: the window was not seen being drawn and then settling"


class Failure(Exception):
    """One line for the user; the run stops and cleans up."""


def log(message):
    print("measure_windows: " + message, file=sys.stderr, flush=True)


# ---- processes ---------------------------------------------------------------


def read_stat(pid):
    """(ppid, utime + stime ticks, start time) or None when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            text = f.read().decode(errors="replace")
    except OSError:
        return None
    # The command name may hold spaces and parentheses: split after the last ')'.
    fields = text[text.rindex(")") + 2 :].split()
    return int(fields[1]), int(fields[11]) + int(fields[12]), int(fields[19])


def all_parents():
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(int(entry))
            if stat is not None:
                parents[int(entry)] = stat[0]
    return parents


def process_tree(root):
    """root and every descendant, root first."""
    parents = all_parents()
    if root not in parents:
        return []
    tree, frontier = [root], [root]
    while frontier:
        children = [pid for pid, parent in parents.items() if parent in frontier]
        tree += children
        frontier = children
    return tree


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def switches(pid):
    """Context switches of all the process's threads so far: how often it woke."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def role(pid, host_pid):
    args = cmdline(pid)
    text = " ".join(args)
    if pid == host_pid:
        return "host (" + os.path.basename(args[0]) + ")" if args else "host"
    if "gtkwebkitfork" in text or "juce_gtkWebkitMain" in text:
        return "JUCE web-view helper"
    if "WebKitWebProcess" in text:
        return "WebKit web process"
    if "WebKitNetworkProcess" in text:
        return "WebKit network process"
    return os.path.basename(args[0]) if args else str(pid)


class Processes:
    """Starts processes in their own groups and ends all of them, and all they started."""

    def __init__(self):
        self.started = []  # Popen objects
        self.seen = {}  # pid -> start time, of every descendant ever seen

    def start(self, argv, env, **kwargs):
        try:
            process = subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)
        except OSError as error:
            raise Failure(f"cannot start {argv[0]}: {error.strerror}")
        self.started.append(process)
        return process

    def remember_tree(self, pid):
        tree = process_tree(pid)
        for p in tree:
            stat = read_stat(p)
            if stat is not None:
                self.seen[p] = stat[2]
        return tree

    def stop(self, process, grace=3.0):
        """Ends one started process, what it started and its process group."""
        targets = {p: read_stat(p) for p in self.remember_tree(process.pid)}
        for pid, stat in targets.items():
            if stat is not None:
                self.seen[pid] = stat[2]
        self._signal_all(process, targets, signal.SIGTERM)
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            if process.poll() is not None and not self._alive(targets):
                break
            time.sleep(0.05)
        self._signal_all(process, targets, signal.SIGKILL)
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
        if process in self.started:
            self.started.remove(process)

    def _alive(self, targets):
        return any(self._same(pid, stat) for pid, stat in targets.items())

    @staticmethod
    def _same(pid, stat):
        now = read_stat(pid)
        return now is not None and stat is not None and now[2] == stat[2]

    def _signal_all(self, process, targets, sig):
        if process.poll() is None:
            try:
                os.killpg(process.pid, sig)
            except OSError:
                pass
        for pid, stat in targets.items():
            if self._same(pid, stat):
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass

    def stop_all(self):
        for process in reversed(list(self.started)):
            self.stop(process, grace=2.0)
        # Helpers orphaned by a host that died first.
        leftovers = {pid: (0, 0, start) for pid, start in self.seen.items()}
        for pid, stat in leftovers.items():
            if self._same(pid, stat):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass


# ---- X display ---------------------------------------------------------------


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong),
        ("c_class", ctypes.c_int),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


IS_VIEWABLE = 2
Z_PIXMAP = 2
XA_CARDINAL = 6


class Screen:
    """Reads windows and pixels of one X display through libX11."""

    def __init__(self, display_name):
        path = ctypes.util.find_library("X11")
        if path is None:
            raise Failure("libX11 not found (Debian package libx11-6)")
        x = ctypes.CDLL(path)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong] + [ctypes.c_void_p] * 5
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        x.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int] + [ctypes.c_void_p] * 3
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
            ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XClearArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                 ctypes.c_uint, ctypes.c_int]
        # Windows vanish between listing and reading them; the default handler
        # would end this script.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._on_error = handler_type(lambda display, event: 0)
        x.XSetErrorHandler(self._on_error)
        self.x = x
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise Failure(f"cannot open X display {display_name}")
        self.root = x.XDefaultRootWindow(self.display)
        self.pid_atom = x.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def close(self):
        if self.display:
            self.x.XCloseDisplay(ctypes.c_void_p(self.display))
            self.display = None

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        result = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        return result

    def _pid_of(self, window):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if self.x.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, XA_CARDINAL,
                                     ctypes.byref(actual_type), ctypes.byref(actual_format),
                                     ctypes.byref(items), ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        pid = None
        if data and items.value == 1 and actual_format.value == 32:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data:
            self.x.XFree(data)
        return pid

    def area(self, window):
        """(x, y, width, height) on screen of a viewable window, else None."""
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        if attributes.map_state != IS_VIEWABLE:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(child))
        return x.value, y.value, attributes.width, attributes.height

    def largest_window_of(self, pid):
        """The on-screen area of the largest viewable top-level window that pid owns."""
        best = None
        for window in self._children(self.root):
            if self._pid_of(window) != pid:
                continue
            area = self.area(window)
            if area and (best is None or area[2] * area[3] > best[2] * best[3]):
                best = area
        self.x.XSync(self.display, 0)
        return best

    def clear(self):
        """Paints the empty screen one colour, so that what the last host left on it (Xvfb keeps it) is not
        taken for a new window's look."""
        self.x.XSetWindowBackground(self.display, self.root, 0x203040)
        self.x.XClearArea(self.display, self.root, 0, 0, 0, 0, 0)
        self.x.XSync(self.display, 0)

    def sample(self, area):
        """A sample of the pixels on screen in area: every 37th byte, as bytes."""
        # Only what is on screen can be read; a window may reach past its edge.
        _, _, screen_w, screen_h = self.area(self.root)
        x, y = max(0, area[0]), max(0, area[1])
        w, h = min(area[0] + area[2], screen_w) - x, min(area[1] + area[3], screen_h) - y
        if w <= 0 or h <= 0:
            return None
        image = self.x.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, Z_PIXMAP)
        if not image:
            return None
        try:
            size = image.contents.bytes_per_line * image.contents.height
            return ctypes.string_at(image.contents.data, size)[::37]
        finally:
            self.x.XDestroyImage(image)


def drop_from_page_cache(paths):
    """Asks the kernel to forget the cached pages of these files (pages that a running process has mapped
    stay); the number of files it was asked for."""
    count = 0
    for path in paths:
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            count += 1
        except OSError:
            pass
        finally:
            os.close(fd)
    return count


def differs(a, b):
    if a is None or b is None or len(a) != len(b):
        return 1.0
    changed = sum(1 for p, q in zip(a, b) if p != q)
    return changed / max(1, len(a))


def time_to_paint(screen, find_area, t0, give_up_at):
    """ms from t0 to the first capture that already looks as the window settles, or None."""
    captures = []  # (time, sample)
    stable_since = None
    area = None
    settled = False
    while time.monotonic() < give_up_at:
        if area is None:
            area = find_area()
            if area is None:
                time.sleep(0.01)
                continue
        now = time.monotonic()
        sample = screen.sample(area)
        if captures and differs(sample, captures[-1][1]) <= PAINT_TOLERANCE:
            if stable_since is None:
                stable_since = captures[-1][0]
            if now - stable_since >= PAINT_STABLE_S and differs(sample, captures[0][1]) > PAINT_TOLERANCE:
                settled = True
                break
        else:
            stable_since = None
        captures.append((now, sample))
        time.sleep(0.01)
    # Still changing when the measuring must start: no time to give.
    if not settled:
        return None
    final = captures[-1][1]
    first = len(captures) - 1
    while first > 0 and differs(captures[first - 1][1], final) <= PAINT_TOLERANCE:
        first -= 1
    # A window that looked the same from its first capture to the end was
    # never seen being drawn: there is nothing to time.
    if first == 0:
        return None
    return (captures[first][0] - t0) * 1000.0


# ---- measuring -----------------------------------------------------------------


class Row:
    def __init__(self, label):
        self.label = label
        self.cpu = None
        self.pss_mb = None
        self.processes = None
        self.paint_ms = None
        self.wakeups = None
        self.first_paint_ms = None
        self.note = ""
        self.detail = []  # (role, cpu %, pss MB, context switches per second)


def measure_tree(procs, root_pid, seconds, row):
    """CPU % of one core, PSS and count over root_pid's tree, into row."""
    tree = procs.remember_tree(root_pid)
    if not tree:
        raise Failure(f"{row.label}: the host ended before it was measured")
    first = {pid: read_stat(pid) for pid in tree}
    first_switches = {pid: switches(pid) for pid in tree}
    started = time.monotonic()
    members = set(tree)
    while time.monotonic() - started < seconds:
        time.sleep(min(1.0, seconds))
        members.update(procs.remember_tree(root_pid))
    elapsed = time.monotonic() - started
    tree = procs.remember_tree(root_pid)
    if not tree:
        raise Failure(f"{row.label}: the host ended while it was measured")
    members.update(tree)
    total_ticks, total_pss, total_woke = 0, 0, 0
    detail = []
    for pid in sorted(members, key=lambda p: (p not in tree, tree.index(p) if p in tree else 0)):
        end = read_stat(pid)
        if end is None:
            continue
        begin = first.get(pid)
        ticks = end[1] - (begin[1] if begin is not None and begin[2] == end[2] else 0)
        pss = pss_kb(pid)
        total_ticks += ticks
        total_pss += pss
        woke = switches(pid) - (first_switches.get(pid, 0) if begin is not None and begin[2] == end[2] else 0)
        # A thread that ended meanwhile takes its count with it.
        woke = max(0, woke)
        total_woke += woke
        detail.append((role(pid, root_pid), 100.0 * ticks / CLOCK_TICKS / elapsed, pss / 1024.0, woke / elapsed))
    row.cpu = 100.0 * total_ticks / CLOCK_TICKS / elapsed
    row.wakeups = total_woke / elapsed
    row.pss_mb = total_pss / 1024.0
    row.processes = len(tree)
    row.detail = detail


class LineWatcher:
    """Collects a process's output lines with the time each arrived."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.changed:
                self.lines.append((time.monotonic(), raw.decode(errors="replace").rstrip("\n")))
                self.changed.notify_all()

    def wait_for(self, pattern, until):
        regex = re.compile(pattern)
        with self.changed:
            while True:
                for stamp, line in self.lines:
                    if regex.search(line):
                        return stamp, line
                remaining = until - time.monotonic()
                if remaining <= 0:
                    return None
                self.changed.wait(remaining)

    def text(self):
        return "\n".join(line for _, line in self.lines)


class Bench:
    def __init__(self, options):
        self.options = options
        self.procs = Processes()
        self.home = None
        self.display = None
        self.screen = None
        self.jack_name = f"wrenlow-window-bench-{os.getpid()}"
        self.env = None
        self.sine = None

    # -- setting up

    def start_display(self):
        read_end, write_end = os.pipe()
        self.procs.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-noreset"], env=os.environ.copy(), pass_fds=(write_end,),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.screen = Screen(self.display)

    def start_jack(self):
        self.procs.start(["jackd", "--no-realtime", "-n", self.jack_name, "-d", "dummy", "-r", "48000",
                          "-p", "512"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        result = subprocess.run(["jack_wait", "-s", self.jack_name, "-w", "-t", "15"], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            raise Failure("the JACK dummy server did not start")

    def make_env(self):
        self.home = tempfile.mkdtemp(prefix="wrenlow-window-bench-")
        env = os.environ.copy()
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                     "WAYLAND_DISPLAY", "JACK_DEFAULT_SERVER", "LV2_PATH"):
            env.pop(name, None)
        runtime = os.path.join(self.home, "run")
        os.mkdir(runtime, 0o700)
        lv2_dirs = [os.path.dirname(os.path.abspath(self.options.bundle))] + SYSTEM_LV2_DIRS
        env.update({
            # Nothing under the user's home is read or written, and no user-
            # installed copy of a plug-in is found instead of the one measured.
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "LV2_PATH": ":".join(lv2_dirs),
            "DISPLAY": self.display,
            "JACK_DEFAULT_SERVER": self.jack_name,
            "JACK_NO_START_SERVER": "1",
            # No session bus: nothing may start one outside the measured tree.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "NO_AT_BRIDGE": "1",
        })
        self.env = env

    def start_sine(self):
        if self.sine is None:
            self.sine = self.procs.start(["jack_simple_client", "wrenlow-bench-sine"], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while not self.ports("wrenlow-bench-sine", "output"):
                if time.monotonic() > deadline or self.sine.poll() is not None:
                    raise Failure("jack_simple_client did not start")
                time.sleep(0.1)

    def ports(self, client, direction):
        """The client's audio ports of one direction (input or output)."""
        result = subprocess.run(["jack_lsp", "-p", "-t"], env=self.env, capture_output=True, text=True)
        ports, current = [], None
        for line in result.stdout.splitlines():
            if not line.startswith(("\t", " ")):
                current = {"name": line, "props": "", "type": ""}
                if line.startswith(client + ":"):
                    ports.append(current)
            elif "properties:" in line:
                current["props"] = line
            else:
                current["type"] = line
        return [p["name"] for p in ports if direction in p["props"] and "audio" in p["type"]]

    def play_into(self, client):
        self.start_sine()
        outputs = self.ports("wrenlow-bench-sine", "output")
        inputs = self.ports(client, "input")
        if not inputs:
            raise Failure(f"{client} has no audio inputs in JACK")
        for i, port in enumerate(inputs):
            subprocess.run(["jack_connect", outputs[i % len(outputs)], port], env=self.env, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # -- cases

    def console_row(self, name, uri, client):
        """The plug-in loaded with no window at all, in jalv's console host."""
        o = self.options
        row = Row(f"{name}, no window")
        launched = time.monotonic()
        # Its commands come from standard input, which stays open and silent.
        host = self.procs.start(["stdbuf", "-oL", "-eL", "jalv", "-x", "-n", client, uri], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = LineWatcher(host.stdout)
        if out.wait_for(r"^Update rate:", launched + 30) is None:
            self.procs.stop(host)
            raise Failure(f"jalv did not load {uri}: " + (out.text().splitlines() or ["no output"])[-1])
        time.sleep(max(0.0, launched + o.settle - time.monotonic()))
        log(f"{row.label}: measuring {o.duration:g} s")
        measure_tree(self.procs, host.pid, o.duration, row)
        self.procs.stop(host)
        return row

    def first_open_ms(self, name, uri, client, env):
        """open-to-paint of a first open: env's home has nothing in it yet (no caches of WebKit, GTK or
        fontconfig), and the plug-in's and the web view's files are dropped from the page cache."""
        dropped = drop_from_page_cache(self.cold_files(uri))
        host, _, _, paint = self.open_in_jalv(uri, client, env)
        self.procs.stop(host)
        log(f"{name}: first open painted in {fmt(paint, 0)} ms ({dropped} files dropped from the page cache)")
        return paint

    def home_of_its_own(self):
        """The bench's environment with a new, empty home."""
        return dict(self.env, HOME=tempfile.mkdtemp(prefix="home-", dir=self.home))

    def cold_files(self, uri):
        """The files a first open reads: the plug-in's bundle, and GTK's and WebKit's libraries and programs."""
        files = []
        bundle = self.options.bundle if uri == self.options.uri else None
        roots = [bundle] if bundle else []
        roots += ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1"]
        for root in roots:
            for folder, _, names in os.walk(root):
                files += [os.path.join(folder, n) for n in names]
        lib = "/usr/lib/x86_64-linux-gnu"
        prefixes = ("libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libgtk-3.so", "libgdk-3.so",
                    "libsoup-3.0.so", "libgstreamer-1.0.so", "libicu", "libharfbuzz", "libcairo", "libpango")
        try:
            files += [os.path.join(lib, n) for n in os.listdir(lib) if n.startswith(prefixes)]
        except OSError:
            pass
        return files

    def open_in_jalv(self, uri, client, env):
        """Starts jalv.gtk3 with the plug-in's window: (host, its output, when it was launched, open-to-paint
        ms or None)."""
        self.screen.clear()
        launched = time.monotonic()
        host = self.procs.start(["stdbuf", "-oL", "-eL", "jalv.gtk3", "-x", "-n", client, uri], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = LineWatcher(host.stdout)
        opened = out.wait_for(r"^Update rate:", launched + 30)
        if opened is None:
            self.procs.stop(host)
            raise Failure(f"jalv.gtk3 did not load {uri}: " + (out.text().splitlines() or ["no output"])[-1])
        paint = time_to_paint(self.screen, lambda: self.screen.largest_window_of(host.pid), opened[0],
                              launched + self.options.settle - 1.0)
        return host, out, launched, paint

    def jalv_rows(self, name, uri, client, env):
        o = self.options
        idle, playing = Row(f"{name}, window open, silent"), Row(f"{name}, window open, playing")
        host, out, launched, idle.paint_ms = self.open_in_jalv(uri, client, env)
        settled = launched + o.settle
        if re.search(r"^UI:\s+None", out.text(), re.M):
            idle.note = playing.note = "jalv's own controls (no embeddable UI)"
        if idle.paint_ms is None:
            idle.note = "; ".join(filter(None, [idle.note, NOT_TIMED]))
        time.sleep(max(0.0, settled - time.monotonic()))
        log(f"{idle.label}: measuring {o.duration:g} s")
        measure_tree(self.procs, host.pid, o.duration, idle)
        if not o.no_audio:
            self.play_into(client)
            time.sleep(o.audio_settle)
            log(f"{playing.label}: measuring {o.duration:g} s")
            measure_tree(self.procs, host.pid, o.duration, playing)
        self.procs.stop(host)
        return [idle] if o.no_audio else [idle, playing]

    def window_host_row(self, name, plugin, windows, audio):
        o = self.options
        label = f"{name}, {windows} window{'s' if windows > 1 else ''} in one process"
        row = Row(label + (", playing" if audio else ", silent"))
        args = [o.window_host, "--windows", str(windows)] + (["--audio"] if audio else []) + [plugin]
        self.screen.clear()
        launched = time.monotonic()
        host = self.procs.start(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = LineWatcher(host.stdout)
        settled = launched + o.settle
        last = windows - 1
        shown = out.wait_for(rf"^window {last} ", launched + 60)
        if shown is None:
            self.procs.stop(host)
            raise Failure("wrenlow-window-host did not open its windows: " +
                          (out.text().splitlines() or ["no output"])[-1])
        opened = out.wait_for(rf"^opening {last} ", launched)
        area = tuple(int(v) for v in shown[1].split()[2:6])
        row.paint_ms = time_to_paint(self.screen, lambda: area, opened[0], settled - 1.0)
        time.sleep(max(0.0, settled - time.monotonic()))
        log(f"{row.label}: measuring {o.duration:g} s")
        measure_tree(self.procs, host.pid, o.duration, row)
        if windows > 1:
            row.note = "open-to-paint of the last window"
        if row.paint_ms is None:
            row.note = "; ".join(filter(None, [row.note, NOT_TIMED]))
        self.procs.stop(host)
        return row

    def run(self):
        o = self.options
        self.start_display()
        self.make_env()
        self.start_jack()
        rows = []
        peers = [("Wrenlow", o.uri, "wrenlow"), ("Calf Vintage Delay", CALF_URI, "calf-vintage-delay"),
                 ("LSP Artistic Delay", LSP_URI, "lsp-art-delay")]
        peers = [p for p in peers if not o.only or p[2].split("-")[0] in o.only]
        for name, uri, client in peers:
            rows.append(self.console_row(name, uri, client))
        for name, uri, client in peers:
            env = self.home_of_its_own()
            first = None if o.no_first_open else self.first_open_ms(name, uri, client, env)
            opened = self.jalv_rows(name, uri, client, env)
            opened[0].first_paint_ms = first
            rows += opened
        if not o.no_second_window:
            # Calf's window is GTK 2's, which a JUCE host cannot embed: only jalv shows it.
            hosted = [(name, o.bundle if client == "wrenlow" else uri) for name, uri, client in peers
                      if uri != CALF_URI]
            for name, plugin in hosted:
                rows.append(self.window_host_row(name, plugin, 1, False))
                rows.append(self.window_host_row(name, plugin, 2, False))
            if not o.no_audio and any(client == "wrenlow" for _, _, client in peers):
                rows.append(self.window_host_row("Wrenlow", o.bundle, 1, True))
                rows.append(self.window_host_row("Wrenlow", o.bundle, 2, True))
        return rows

    def close(self):
        if self.screen is not None:
            self.screen.close()
        self.procs.stop_all()
        if self.home is not None:
            shutil.rmtree(self.home, ignore_errors=True)


# ---- report --------------------------------------------------------------------


def fmt(value, digits):
    return "-" if value is None else f"{value:.{digits}f}"


def print_table(rows, options):
    print(f"Open plug-in window, whole process tree: CPU in % of one core over {options.duration:g} s after "
          f"{options.settle:g} s settling ({options.audio_settle:g} s after the sine starts); PSS from smaps_rollup.")
    print("jalv.gtk3 on Xvfb with a JACK dummy server at 48000 Hz / 512; \"playing\": a 0.2 sine "
          "through the plug-in.")
    print("open-to-paint: from the host having loaded the plug-in and going on to open its window to the first "
          "capture that looks as the window settles;")
    print("the playing rows are the silent row's window, measured again once the sine plays (nothing opens).")
    print("no window: jalv's console host. wake-ups: context switches of all threads of the tree per second.")
    print("first open: a home with nothing in it yet and the plug-in's, GTK's and WebKit's files dropped from "
          "the page cache;")
    print("warm open: the next open, in the same home. Calf's GTK 2 window cannot be embedded by the JUCE host "
          "of the one-process rows.")
    print()
    width = max(len(r.label) for r in rows)
    header = (f"{'situation':<{width}}  {'CPU %':>6}  {'wake-ups/s':>10}  {'PSS MB':>7}  {'processes':>9}  "
              f"{'warm open ms':>12}  {'first open ms':>13}")
    print(header)
    print("-" * len(header))
    for r in rows:
        line = (f"{r.label:<{width}}  {fmt(r.cpu, 2):>6}  {fmt(r.wakeups, 0):>10}  {fmt(r.pss_mb, 0):>7}  "
                f"{fmt(r.processes, 0):>9}  {fmt(r.paint_ms, 0):>12}  {fmt(r.first_paint_ms, 0):>13}")
        print(line + (f"  ({r.note})" if r.note else ""))
    if options.per_process:
        print()
        print("Per process:")
        for r in rows:
            print(f"  {r.label}")
            for name, cpu, pss, woke in r.detail:
                print(f"    {name:<40}  {cpu:6.1f} %  {pss:7.1f} MB  {woke:7.0f} context switches/s")
    sys.stdout.flush()


# ---- entry -----------------------------------------------------------------------

NEEDED = [("Xvfb", "xvfb"), ("jackd", "jackd2"), ("jack_wait", "jackd2"), ("jack_lsp", "jackd2"),
          ("jack_connect", "jackd2"), ("jack_simple_client", "jackd2"), ("jalv.gtk3", "jalv"), ("jalv", "jalv"),
          ("stdbuf", "coreutils")]
PEER_BUNDLES = [(CALF_URI, "calf-plugins"), (LSP_URI, "lsp-plugins-lv2")]


def find_in_lv2_dirs(uri, dirs):
    # Manifests may name the plug-in with a prefix: its base and its name then
    # appear apart.
    base, name = (part.encode() for part in uri.rsplit("/", 1))
    for directory in dirs:
        if not os.path.isdir(directory):
            continue
        for bundle in os.listdir(directory):
            manifest = os.path.join(directory, bundle, "manifest.ttl")
            try:
                with open(manifest, "rb") as f:
                    text = f.read()
                if base + b"/" in text and name in text:
                    return True
            except OSError:
                continue
    return False


def plugin_uri(bundle):
    """The URI of the one plug-in the bundle's manifest names (`<URI> a lv2:Plugin`)."""
    with open(os.path.join(bundle, "manifest.ttl"), encoding="utf-8") as f:
        found = re.findall(r"<([^>]+)>\s+a\s+lv2:Plugin\b", f.read())
    if len(found) != 1:
        raise Failure(f"{bundle}/manifest.ttl names {len(found)} plug-ins; expected one")
    return found[0]


def check_requirements(options):
    for program, package in NEEDED:
        if shutil.which(program) is None:
            raise Failure(f"{program} not found (Debian package {package}; scripts/install-deps.sh bench)")
    if not os.path.isfile(os.path.join(options.bundle, "manifest.ttl")):
        raise Failure(f"no LV2 bundle at {options.bundle} (build the Wrenlow_LV2 target)")
    options.uri = plugin_uri(options.bundle)
    for uri, package in PEER_BUNDLES:
        if not find_in_lv2_dirs(uri, SYSTEM_LV2_DIRS):
            raise Failure(f"{uri} not installed (Debian package {package}; scripts/install-deps.sh bench)")
    if not options.no_second_window and not os.access(options.window_host or "", os.X_OK):
        raise Failure(f"no wrenlow-window-host at {options.window_host} (build the wrenlow-window-host target, "
                      "or pass --no-second-window)")


def parse_options(argv):
    parser = argparse.ArgumentParser(description="What an open plug-in window costs, side by side with peers.")
    parser.add_argument("build_dir", help="the build tree (build/release)")
    parser.add_argument("--bundle", help="the Wrenlow LV2 bundle (default: the build tree's)")
    parser.add_argument("--window-host", help="wrenlow-window-host (default: the build tree's)")
    parser.add_argument("--settle", type=float, default=15.0, help="seconds from launch to measuring (15)")
    parser.add_argument("--duration", type=float, default=20.0, help="seconds measured (20)")
    parser.add_argument("--audio-settle", type=float, default=5.0,
                        help="seconds from starting the sine to measuring (5)")
    parser.add_argument("--only", help="comma-separated: wrenlow, calf, lsp")
    parser.add_argument("--no-audio", action="store_true", help="leave out the rows with audio playing")
    parser.add_argument("--no-second-window", action="store_true", help="leave out the one-process rows")
    parser.add_argument("--no-first-open", action="store_true", help="leave out the first opens")
    parser.add_argument("--per-process", action="store_true", help="also list each process of each row")
    options = parser.parse_args(argv)
    options.bundle = os.path.abspath(options.bundle or os.path.join(options.build_dir, BUNDLE_IN_BUILD))
    options.window_host = os.path.abspath(options.window_host or
                                          os.path.join(options.build_dir, WINDOW_HOST_IN_BUILD))
    options.only = [w.strip() for w in options.only.split(",")] if options.only else []
    return options


def main(argv):
    options = parse_options(argv)

    def interrupted(signum, frame):
        raise KeyboardInterrupt

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, interrupted)

    bench = None
    try:
        check_requirements(options)
        bench = Bench(options)
        rows = bench.run()
    except Failure as failure:
        log(str(failure))
        return 1
    except KeyboardInterrupt:
        log("interrupted")
        return 130
    finally:
        if bench is not None:
            # Not to be interrupted half way.
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(sig, signal.SIG_IGN)
            bench.close()
    print_table(rows, options)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
