#!/usr/bin/env python3
"""The LV2 build in a real DAW: Debian's Ardour 7, headless.

ardour7-lua makes a session with one stereo track and the plug-in on it and
sets parameters through Ardour's own controls; a stereo region is added to
the session file (Ardour's Lua has no import without its editor). Then:

- ardour7-export renders the session, and the plug-in's part of it equals
  wrenlow-render's output for the same input and settings, bit for bit;
- the session, reopened, shows the values in Ardour's controls;
- rolling, the plug-in is switched off while its echoes ring and on again:
  nothing from before comes back (a probe after it on the track measures);
- with SYNC on, the echo follows the session's tempo (120 BPM, 1/4: 500 ms
  where TIME says 100) with the transport stopped as well as rolling: Ardour
  sends the tempo only when the transport or the tempo changes. A click
  source before the plug-in feeds it whether or not the transport rolls, and
  a probe after it measures the gap from each click to its echo;
- that session, edited so that its saved controls and the plug-in's own
  state disagree (as a hand edit or an earlier build can leave one), plays
  what Ardour shows when reopened.

usage: ardour_session_check.py ARDOUR7_LUA ARDOUR7_EXPORT LV2_BUNDLE LV2_URI WRENLOW_RENDER
Exit codes: 0 pass, 1 fail.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosting"))
from render_compare import burst_frames, compare, read_float_wav, write_float_wav  # noqa: E402

RATE = 48000
FRAMES = RATE
SUPERCLOCK = 282240000  # Ardour 7's time unit per second
# Set through Ardour's controls: (parameter, value). Mod stays 0: the plug-in
# runs in Ardour before the export starts, and the modulation's phase would
# differ from a fresh render's.
SETTINGS = [("time", 250.0), ("feedback", 60.0), ("spread", 40.0), ("wet", 50.0)]

# Ardour's Lua API numbers a plug-in's controls in port order, counting
# control ports only (outputs too): each script starts with this, which maps
# the controls' labels to those numbers and prints the inputs' values if asked.
CONTROLS = r'''
local function controls(p, show)
  local plug = p:to_insert():plugin(0)
  local index, n = {}, 0
  for j = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_control(j) then
      index[plug:parameter_label(j)] = n
      if show and plug:parameter_is_input(j) then
        print("control " .. plug:parameter_label(j) .. " " .. ARDOUR.LuaAPI.get_processor_param(p, n, true))
      end
      n = n + 1
    end
  end
  return index
end
'''

MAKE = r'''
local s = create_session("{session}", "check", {rate})
assert(s, "cannot create the session")
local t = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(Session, "{uri}", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "Ardour cannot load the plug-in")
t:add_processor_by_index(p, 0, nil, true)
local index = controls(p)
for name, value in pairs({{ {settings} }}) do
  assert(index[name], "Ardour shows no control " .. name)
  assert(ARDOUR.LuaAPI.set_processor_param(p, index[name], value), "cannot set " .. name)
end
-- Straight through to the master bus: no pan law on the track.
t:panner_shell():set_bypassed(true)
Session:save_state("")
close_session()
'''

REOPEN = r'''
local s = load_session("{session}", "check")
assert(s, "cannot reopen the session")
local t = Session:route_by_name("T"):to_track()
local p = t:nth_plugin(0)
local index = controls(p, true)
-- Long echoes, nothing dry; a probe after the plug-in measures its output.
for name, value in pairs({{ Time = 100, Feedback = 80, Wet = 100, Dry = 0 }}) do
  assert(ARDOUR.LuaAPI.set_processor_param(p, index[name], value))
end
local probe = ARDOUR.LuaAPI.new_luaproc(Session, "Wrenlow Test Peak Probe")
assert(not probe:isnil(), "the probe script is not installed")
t:add_processor_by_index(probe, 1, nil, true)
local held = probe:to_insert():plugin(0):to_luaproc():shmem():to_float(0):array()
local function peak(ms) held[1] = 0; ARDOUR.LuaAPI.usleep(ms * 1000); return held[1] end
ARDOUR.LuaAPI.usleep(300000)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
print("peak rolling " .. peak(600))
p:deactivate()
print("peak off " .. peak(400))
p:activate()
print("peak reactivated " .. peak(800))
close_session()
'''

TEMPO = r'''
local s = create_session("{session}", "tempo", {rate})
assert(s, "cannot create the session")
local t = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local source = ARDOUR.LuaAPI.new_luaproc(Session, "Wrenlow Test Click Source")
assert(not source:isnil(), "the click source script is not installed")
t:add_processor_by_index(source, 0, nil, true)
local p = ARDOUR.LuaAPI.new_plugin(Session, "{uri}", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "Ardour cannot load the plug-in")
t:add_processor_by_index(p, 1, nil, true)
local index = controls(p)
-- One echo of each click, as loud as the click: the probe sees pairs.
for name, value in pairs({{ Time = 100, Sync = 1, Division = 0, Feedback = 0, Wet = 100, Dry = 100 }}) do
  assert(ARDOUR.LuaAPI.set_processor_param(p, index[name], value), "cannot set " .. name)
end
local probe = ARDOUR.LuaAPI.new_luaproc(Session, "Wrenlow Test Echo Gap Probe")
assert(not probe:isnil(), "the gap probe script is not installed")
t:add_processor_by_index(probe, 2, nil, true)
local held = probe:to_insert():plugin(0):to_luaproc():shmem():to_float(0):array()
local function gap(ms) held[1] = 0; ARDOUR.LuaAPI.usleep(ms * 1000); return held[1] end
-- Two clicks (1.5 s apart) at least in each.
print("gap stopped " .. gap(3500))
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
print("gap rolling " .. gap(3500))
Session:save_state("")
close_session()
'''

EDITED = r'''
local s = load_session("{session}", "tempo")
assert(s, "cannot reopen the session")
local t = Session:route_by_name("T"):to_track()
controls(t:nth_plugin(1), true)
local held = t:nth_plugin(2):to_insert():plugin(0):to_luaproc():shmem():to_float(0):array()
held[1] = 0
ARDOUR.LuaAPI.usleep(3500000)
print("gap stopped " .. held[1])
close_session()
'''

LABELS = {"time": "Time", "feedback": "Feedback", "spread": "Spread", "wet": "Wet"}


def lua(ardour_lua, script, env):
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(CONTROLS + script)
    try:
        run = subprocess.run([ardour_lua, f.name], env=env, capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(f.name)
    out = run.stdout + run.stderr
    if run.returncode != 0 or "Error:" in out:
        raise RuntimeError("ardour7-lua failed:\n" + out)
    return out


def export(ardour_export, exported, session, env):
    """ardour7-export, again if it dies of one of Ardour's own two faults, each
    retried once. About one export in ten aborts with glibc's "double free or
    corruption" as it tears down: its core shows the main thread in
    ARDOUR::PortExportChannel::~PortExportChannel(), releasing the export's
    channel configuration in ardour7-export's main(), with nothing of the
    plug-in's on the stack. And under heavy load the export rarely hangs as it
    starts: the stacks of such a run show Ardour's main thread in
    Butler::wait_until_finished() called from Session::start_audio_export(),
    the butler blocked in Session::butler_transport_work(), the engine's
    threads idle, and the plug-in's threads idle too (its run is on no stack).
    A hang's stacks are printed every time, so that a different one shows."""
    limit = 180
    retried = set()
    while True:
        process = subprocess.Popen([ardour_export, "-b", "float", "-o", exported, session, "check"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            output, _ = process.communicate(timeout=limit)
            if process.returncode in (-6, 134) and "double free or corruption" in output \
                    and "double free" not in retried:
                retried.add("double free")
                print("ardour7-export aborted in Ardour's own teardown (double free); exporting once more:\n"
                      + output[-2000:])
                continue
            return process.returncode, output
        except subprocess.TimeoutExpired:
            print(f"ardour7-export did not finish in {limit} s; its threads:")
            if shutil.which("gdb"):
                stacks = subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt 12"],
                                        capture_output=True, text=True, timeout=120)
                print(stacks.stdout[-20000:])
            process.kill()
            output, _ = process.communicate()
            print(output[-5000:])
            if "hang" in retried:
                return 1, "ardour7-export hung twice"
            retried.add("hang")
            print("exporting once more:")


def add_region(session, frames):
    """A stereo region of the input at the start of track T, and a session range twice as long."""
    audio = os.path.join(session, "interchange", "check", "audiofiles")
    os.makedirs(audio, exist_ok=True)
    write_float_wav(os.path.join(audio, "input-L.wav"), [(f[0],) for f in frames], RATE)
    write_float_wav(os.path.join(audio, "input-R.wav"), [(f[1],) for f in frames], RATE)
    path = os.path.join(session, "check.ardour")
    with open(path) as f:
        xml = f.read()
    length = len(frames) * SUPERCLOCK // RATE
    sources = ('<Sources><Source name="input-L.wav" type="audio" flags="" id="90001" channel="0" origin=""/>'
               '<Source name="input-R.wav" type="audio" flags="" id="90002" channel="0" origin=""/></Sources>')
    region = ('<Region name="input" id="90003" type="audio" length="a%d@a0" start="a0" position="a0" '
              'layering-index="0" scale-amplitude="1" envelope-active="0" fade-in-active="0" fade-out-active="0" '
              'default-fade-in="0" default-fade-out="0" source-0="90001" source-1="90002" '
              'master-source-0="90001" master-source-1="90002" channels="2"/>' % length)
    locations = ('<Locations><Location id="90004" name="session" start="a0" end="a%d" flags="IsSessionRange" '
                 'locked="0" timestamp="0" cue="0"/></Locations>' % (2 * length))
    if "<Sources/>" not in xml or "<Locations/>" not in xml:
        raise RuntimeError("unexpected session file: no empty Sources or Locations")
    xml = xml.replace("<Sources/>", sources, 1).replace("<Locations/>", locations, 1)
    xml, count = re.subn(r'(<Playlist id="\d+" name="T"[^>]*?)/>', lambda m: m.group(1) + ">" + region + "</Playlist>",
                         xml, count=1)
    if count != 1:
        raise RuntimeError("unexpected session file: no empty playlist for track T")
    with open(path, "w") as f:
        f.write(xml)


def edit_controls(path, values):
    """Sets a plug-in control's saved value in a session file (its port and its controllable)."""
    with open(path) as f:
        xml = f.read()
    for symbol, value in values.items():
        xml, ports = re.subn(r'(<Port symbol="%s" value=")[^"]*(")' % symbol, r"\g<1>%s\2" % value, xml)
        xml, controls = re.subn(r'(<Controllable name="\w+" id="\d+" flags="\w*" value=")[^"]*(" parameter="\d+" '
                                r'symbol="%s")' % symbol, r"\g<1>%s\2" % value, xml)
        if ports != 1 or controls != 1:
            raise RuntimeError("unexpected session file: %d ports and %d controls named %s" % (ports, controls, symbol))
    with open(path, "w") as f:
        f.write(xml)


def main():
    ardour_lua, ardour_export, bundle, uri, render = sys.argv[1:6]
    frames = burst_frames(RATE, FRAMES)

    failures = []
    with tempfile.TemporaryDirectory(prefix="wrenlow-ardour-") as home:
        scripts = os.path.join(home, ".config", "ardour7", "scripts")
        os.makedirs(scripts)
        for script in ("peak_probe.lua", "click_source.lua", "echo_gap_probe.lua"):
            shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), script), scripts)
        env = dict(os.environ, HOME=home, LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
        session = os.path.join(home, "check")
        settings = ", ".join('%s = %g' % (LABELS[k], v) for k, v in SETTINGS)
        lua(ardour_lua, MAKE.format(session=session, rate=RATE, uri=uri, settings=settings), env)
        add_region(session, frames)

        exported = os.path.join(home, "exported.wav")
        returncode, output = export(ardour_export, exported, session, env)
        if returncode != 0 or not os.path.exists(exported):
            print("ardour7-export failed:\n" + output)
            return 1
        source = os.path.join(home, "input.wav")
        rendered = os.path.join(home, "rendered.wav")
        write_float_wav(source, frames, RATE)
        sets = [a for k, v in SETTINGS for a in ("--set", "%s=%g" % (k, v))]
        run = subprocess.run([render, *sets, source, rendered], env=env, capture_output=True, text=True)
        if run.returncode != 0:
            print("wrenlow-render failed: " + run.stdout + run.stderr)
            return 1
        # The session range is twice the input: the part the renderer made is compared.
        want = read_float_wav(rendered)
        channels, samples = read_float_wav(exported)
        problem = compare(want, (channels, samples[:len(want[1])]), "Ardour's export")
        if problem is not None:
            failures.append(problem)
        else:
            print("Ardour's export equals wrenlow-render's output (%d values)" % len(want[1]))

        out = lua(ardour_lua, REOPEN.format(session=session), env)
        controls = dict(re.findall(r"^control (\w+) (\S+)$", out, re.M))
        for key, value in SETTINGS:
            shown = controls.get(LABELS[key])
            if shown is None or abs(float(shown) - value) > 1e-3:
                failures.append("reopened, Ardour shows %s = %s, not %g" % (LABELS[key], shown, value))
        print("reopened, Ardour's controls read " + ", ".join("%s %s" % kv for kv in sorted(controls.items())))
        peaks = dict(re.findall(r"^peak (\w+) (\S+)$", out, re.M))
        print("plug-in output peaks: " + ", ".join("%s %s" % kv for kv in peaks.items()))
        if float(peaks.get("rolling", 0)) < 0.05:
            failures.append("no echoes while rolling: the reactivation check would prove nothing")
        # After reactivation only echoes of the input's faint noise (0.0005) may sound.
        if float(peaks.get("reactivated", 1)) > 0.005:
            failures.append("echoes from before the deactivation came back (peak %s)" % peaks.get("reactivated"))

        out = lua(ardour_lua, TEMPO.format(session=os.path.join(home, "tempo"), rate=RATE, uri=uri), env)
        gaps = dict(re.findall(r"^gap (\w+) (\S+)$", out, re.M))
        print("click to echo, in samples: " + ", ".join("%s %s" % kv for kv in gaps.items()))
        for transport in ("stopped", "rolling"):
            gap = float(gaps.get(transport, 0))
            # A quarter note at 120 BPM is 24000 samples; TIME's 100 ms would be 4800.
            if abs(gap - RATE / 2) > 2:
                failures.append("with the transport %s the echo came %g samples after its click, not %d"
                                % (transport, gap, RATE // 2))

        # The session's controls say 250 ms, SYNC off; the plug-in's state still says 100 ms, SYNC on.
        edit_controls(os.path.join(home, "tempo", "tempo.ardour"), {"time": "250", "sync": "0"})
        out = lua(ardour_lua, EDITED.format(session=os.path.join(home, "tempo")), env)
        controls = dict(re.findall(r"^control (\w+) (\S+)$", out, re.M))
        gap = float((re.findall(r"^gap stopped (\S+)$", out, re.M) or ["0"])[0])
        print("edited and reopened, Ardour shows Time %s, Sync %s; click to echo %g samples"
              % (controls.get("Time"), controls.get("Sync"), gap))
        if controls.get("Time") is None or controls.get("Sync") is None:
            failures.append("edited and reopened, Ardour shows no Time or Sync control")
        else:
            shown = RATE / 2 if float(controls["Sync"]) >= 0.5 else float(controls["Time"]) * RATE / 1000
            if abs(gap - shown) > 2:
                failures.append("edited and reopened, Ardour shows an echo after %g samples, the plug-in plays %g"
                                % (shown, gap))

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
