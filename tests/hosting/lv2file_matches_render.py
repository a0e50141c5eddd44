#!/usr/bin/env python3
"""Renders a WAV through the built LV2 with lv2file (Debian's, a host with no
JUCE in it) and checks that the result equals wrenlow-render's for the same
input and settings, bit for bit.

lv2file offers the plug-in no block length (no buf-size:boundedBlockLength,
no maxBlockLength) and runs it in blocks of 4096 frames here, so the plug-in
processes each run in pieces of the size it prepared on its own. lv2file sets
the parameters through their control ports.

Usage: lv2file_matches_render.py LV2FILE LV2-BUNDLE LV2-URI WRENLOW-RENDER
Exit codes: 0 pass, 1 fail.
"""
import os
import subprocess
import sys
import tempfile

from render_compare import burst_frames, compare, read_float_wav, write_float_wav

SETTINGS = [("time", "250"), ("feedback", "60"), ("spread", "40"), ("mod", "30"), ("wet", "50")]


def main():
    lv2file, bundle, uri, render = sys.argv[1:5]
    rate = 48000
    # A second: a burst, then silence long enough for several echoes.
    frames = burst_frames(rate, rate)

    with tempfile.TemporaryDirectory(prefix="wrenlow-lv2file-") as folder:
        source = os.path.join(folder, "input.wav")
        hosted = os.path.join(folder, "lv2file.wav")
        rendered = os.path.join(folder, "rendered.wav")
        write_float_wav(source, frames, rate)

        env = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
        controls = [arg for sym, value in SETTINGS for arg in ("-p", sym + ":" + value)]
        run = subprocess.run([lv2file, "-i", source, "-o", hosted, "-b", "4096", *controls, uri], env=env,
                             capture_output=True, text=True, timeout=600)
        if run.returncode != 0 or not os.path.exists(hosted):
            print("lv2file failed (%d): %s" % (run.returncode, (run.stdout + run.stderr).strip()))
            return 1

        sets = [arg for sym, value in SETTINGS for arg in ("--set", sym + "=" + value)]
        run = subprocess.run([render, *sets, source, rendered], capture_output=True, text=True)
        if run.returncode != 0:
            print("wrenlow-render failed: " + run.stdout + run.stderr)
            return 1

        problem = compare(read_float_wav(rendered), read_float_wav(hosted), "lv2file")
        if problem is not None:
            print(problem)
            return 1
        print("lv2file output equals wrenlow-render's")
        return 0


if __name__ == "__main__":
    sys.exit(main())
