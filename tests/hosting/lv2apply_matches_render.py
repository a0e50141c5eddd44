#!/usr/bin/env python3
"""Renders a WAV through the built LV2 with lilv's lv2apply (a host with no JUCE
in it) at the plug-in's defaults, and checks that the result equals
wrenlow-render's for the same input.

lv2apply runs the plug-in one frame per call, so the renderer runs with
blocks of one sample too, and it writes the input's sample format (32-bit
float here).

Exit codes: 0 pass, 1 fail, 77 skipped (lv2apply cannot host the plug-in).
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

SKIPPED = 77
URI = "https://calvenor.audio/plugins/wrenlow"


def write_float_wav(path, frames, rate):
    channels = len(frames[0])
    data = b"".join(struct.pack("<%df" % channels, *frame) for frame in frames)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    """Returns (channels, samples as a flat list); fails on anything but float."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    pos, channels, tag, bits, data = 12, None, None, None, None
    while pos + 8 <= len(blob):
        chunk, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:  # extensible: the sub-format's first two bytes
                tag = struct.unpack("<H", body[24:26])[0]
        elif chunk == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if tag != 3 or bits != 32:
        raise ValueError("%s: format tag %s, %s bits; expected 32-bit float" % (path, tag, bits))
    return channels, list(struct.unpack("<%df" % (len(data) // 4), data))


def main():
    lv2apply, bundle, render = sys.argv[1:4]
    rate = 48000
    rng = random.Random(42)
    # Half a second: a burst, then silence long enough for the first echo.
    frames = []
    for i in range(rate):
        burst = 0.5 * math.exp(-i / 800.0) * math.sin(2 * math.pi * 440 * i / rate) if i < 4800 else 0.0
        frames.append((burst + 0.001 * (rng.random() - 0.5), -burst))

    with tempfile.TemporaryDirectory(prefix="wrenlow-lv2apply-") as folder:
        source = os.path.join(folder, "input.wav")
        hosted = os.path.join(folder, "lv2apply.wav")
        rendered = os.path.join(folder, "rendered.wav")
        write_float_wav(source, frames, rate)

        env = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
        run = subprocess.run([lv2apply, "-i", source, "-o", hosted, URI], env=env,
                             capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            message = (run.stdout + run.stderr).strip()
            # lv2apply knows only audio and control ports and offers no
            # features; the plug-in needs an atom port for its parameters and
            # urid:map, so lv2apply refuses it before processing anything.
            if "unsupported type" in message or "feature" in message.lower():
                print("SKIPPED: lv2apply cannot host this plug-in: " + message)
                return SKIPPED
            print("lv2apply failed (%d): %s" % (run.returncode, message))
            return 1

        run = subprocess.run([render, "--block", "1", source, rendered], capture_output=True, text=True)
        if run.returncode != 0:
            print("wrenlow-render failed: " + run.stdout + run.stderr)
            return 1

        expected = read_float_wav(rendered)
        actual = read_float_wav(hosted)
        if expected[0] != actual[0] or len(expected[1]) != len(actual[1]):
            print("shape differs: %d channels x %d values vs %d x %d"
                  % (actual[0], len(actual[1]), expected[0], len(expected[1])))
            return 1
        differing = [i for i, (a, b) in enumerate(zip(expected[1], actual[1])) if a != b]
        if differing:
            i = differing[0]
            print("%d values differ, first at %d: %r expected, %r got" % (len(differing), i, expected[1][i], actual[1][i]))
            return 1
        print("lv2apply output equals wrenlow-render's (%d values)" % len(actual[1]))
        return 0


if __name__ == "__main__":
    sys.exit(main())
