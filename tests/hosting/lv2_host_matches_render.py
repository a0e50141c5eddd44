#!/usr/bin/env python3
"""Renders stereo WAVs through the built LV2 with wrenlow-lv2-render (our own
lilv host, no JUCE in it) and through wrenlow-render (the processor run
in-process), for a table of settings and input formats, and checks that the
two outputs are bit-identical.

Equal outputs could also mean both ignored the settings, so every row that
changes the sound must also differ from the defaults' output.

Usage: lv2_host_matches_render.py WRENLOW-LV2-RENDER LV2-BUNDLE WRENLOW-RENDER
Exit codes: 0 pass, 1 fail.
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

from render_compare import compare, read_float_wav, write_float_wav

# Three seconds and a bit, so that no tested block size divides the length and
# the last block is always a short one.
SECONDS = 3
EXTRA_FRAMES = 77


def make_frames(rate):
    """Clicks, noise bursts and tones, different on each side."""
    rng = random.Random(7)
    frames = []
    for i in range(SECONDS * rate + EXTRA_FRAMES):
        t = i / rate
        left = right = 0.0
        if i in (int(0.01 * rate), int(1.5 * rate)):
            left = 0.9
        if i == int(0.02 * rate):
            right = -0.9
        if 0.3 <= t < 0.5:
            left += 0.4 * (rng.random() - 0.5)
            right += 0.4 * (rng.random() - 0.5)
        if 0.8 <= t < 1.4:
            env = math.exp(-(t - 0.8) * 4.0)
            left += 0.5 * env * math.sin(2 * math.pi * 440.0 * t)
            right += 0.5 * env * math.sin(2 * math.pi * 660.0 * t + 0.3)
        if 2.0 <= t < 2.2:
            right += 0.7 * math.sin(2 * math.pi * 3000.0 * t)
        frames.append((left, right))
    return frames


def write_pcm_wav(path, frames, rate, bits):
    width = bits // 8
    full_scale = (1 << (bits - 1)) - 1
    data = bytearray()
    for frame in frames:
        for sample in frame:
            value = int(round(max(-1.0, min(1.0, sample)) * full_scale))
            data += value.to_bytes(width, "little", signed=True)
    fmt = struct.pack("<HHIIHH", 1, len(frames[0]), rate, rate * width * len(frames[0]), width * len(frames[0]), bits)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + bytes(data))


# name -> (writer, sample rate)
INPUTS = {
    "float48k": (write_float_wav, 48000),
    "pcm16": (lambda path, frames, rate: write_pcm_wav(path, frames, rate, 16), 48000),
    "pcm24": (lambda path, frames, rate: write_pcm_wav(path, frames, rate, 24), 48000),
    "float44k1": (write_float_wav, 44100),
}

# (name, input, arguments for both renderers, whether it must sound unlike the defaults)
CASES = [
    ("defaults", "float48k", [], False),
    ("time 375, feedback 60, spread 100, mod 50", "float48k",
     ["--set", "time=375", "--set", "feedback=60", "--set", "spread=100", "--set", "mod=50"], True),
    # Without a tempo, sync falls back to the free time in both hosts.
    ("sync on, 1/8D, no tempo", "float48k", ["--set", "sync=on", "--set", "division=1/8D"], False),
    ("wet 100, dry 0, block 1", "float48k", ["--set", "wet=100", "--set", "dry=0", "--block", "1"], True),
    ("wet 100, dry 0, block 333", "float48k", ["--set", "wet=100", "--set", "dry=0", "--block", "333"], True),
    # The plug-in's own bypass, through its control port.
    ("bypass on", "float48k", ["--set", "bypass=on", "--set", "feedback=80"], True),
    ("defaults, 16-bit PCM input", "pcm16", [], False),
    ("defaults, 24-bit PCM input", "pcm24", [], False),
    ("time 120, feedback 90, at 44.1 kHz", "float44k1", ["--set", "time=120", "--set", "feedback=90"], False),
]


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (os.path.basename(command[0]), result.returncode,
                                                   (result.stdout + result.stderr).strip()))


def main():
    lv2_render, bundle, render = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory(prefix="wrenlow-lv2-host-") as folder:
        sources = {}
        for name, (writer, rate) in INPUTS.items():
            sources[name] = os.path.join(folder, name + ".wav")
            writer(sources[name], make_frames(rate), rate)

        defaults_output = {}
        for index, (name, source, args, changes_sound) in enumerate(CASES):
            hosted = os.path.join(folder, "lv2-%d.wav" % index)
            rendered = os.path.join(folder, "render-%d.wav" % index)
            try:
                run([lv2_render, "--bundle", bundle] + args + [sources[source], hosted])
                run([render] + args + [sources[source], rendered])
            except (RuntimeError, subprocess.TimeoutExpired) as error:
                failures.append("%s: %s" % (name, error))
                continue

            expected, actual = read_float_wav(rendered), read_float_wav(hosted)
            problem = compare(expected, actual, "the LV2")
            if problem is None and not args:
                defaults_output[source] = expected
            if problem is None and changes_sound and expected == defaults_output.get(source):
                problem = "sounds the same as the defaults, so the settings did not reach the plug-in"
            if problem is None:
                print("ok: %s (%d channels x %d frames)" % (name, expected[0], len(expected[1]) // expected[0]))
            else:
                failures.append("%s: %s" % (name, problem))

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
