#!/usr/bin/env python3
"""The two renderers read their command lines with one parser: the same
mistake gets the same refusal from wrenlow-render and wrenlow-lv2-render
(which learns the parameters from the bundle, not from the plug-in's table).
Each refusal is one line "PROGRAM: MESSAGE (see --help)" on standard error,
exit status 2, and no output file.

Usage: renderers_refuse_alike.py WRENLOW-LV2-RENDER LV2-BUNDLE WRENLOW-RENDER
Exit codes: 0 pass, 1 fail.
"""
import os
import subprocess
import sys
import tempfile

from render_compare import burst_frames, write_float_wav

# (arguments, with IN and OUT standing for the files; what the message must say)
REFUSALS = [
    (["--set", "colour=3", "IN", "OUT"],
     "unknown parameter 'colour' (known: time, sync, division, feedback, spread, mod, wet, dry, bypass)"),
    (["--set", "Time=300", "IN", "OUT"], "unknown parameter 'Time'"),
    (["--set", "time", "IN", "OUT"], "--set needs ID=VALUE, got 'time'"),
    (["--set", "=5", "IN", "OUT"], "--set needs ID=VALUE, got '=5'"),
    (["--set", "time=0", "IN", "OUT"], "time=0 is out of range (1..2000 ms)"),
    (["--set", "feedback=101", "IN", "OUT"], "feedback=101 is out of range (0..100 %)"),
    (["--set", "time=abc", "IN", "OUT"], "'abc' is not a number for time (1..2000 ms)"),
    (["--set", "time=0x10", "IN", "OUT"], "'0x10' is not a number for time"),
    (["--set", "time=+5", "IN", "OUT"], "'+5' is not a number for time"),
    (["--set", "time=nan", "IN", "OUT"], "'nan' is not a number for time"),
    (["--set", "sync=maybe", "IN", "OUT"], "'maybe' is not a value for sync (on/off, true/false, 1/0)"),
    (["--set", "bypass=2", "IN", "OUT"], "'2' is not a value for bypass"),
    (["--set", "division=1/3", "IN", "OUT"],
     "'1/3' is not a value for division (1/4 1/8 1/16 1/4D 1/8D 1/16D 1/4T 1/8T 1/16T 1/4(5) 1/8(5) 1/16(5), "
     "or 0..11)"),
    (["--set", "division=12", "IN", "OUT"], "'12' is not a value for division"),
    (["--set", "division=4.0", "IN", "OUT"], "'4.0' is not a value for division"),
    (["--block", "0", "IN", "OUT"], "--block needs a whole number from 1 to 65536, got '0'"),
    (["--block=65537", "IN", "OUT"], "--block needs a whole number from 1 to 65536, got '65537'"),
    (["--block", "12.5", "IN", "OUT"], "--block needs a whole number from 1 to 65536, got '12.5'"),
    (["IN", "OUT", "--block"], "--block needs N"),
    (["IN", "OUT", "--set"], "--set needs ID=VALUE"),
    (["--frobnicate", "IN", "OUT"], "unknown option '--frobnicate'"),
    (["-x", "IN", "OUT"], "unknown option '-x'"),
    (["--help=yes", "IN", "OUT"], "--help takes no value"),
    (["IN"], "expected an input and an output file"),
    (["IN", "OUT", "third.wav"], "too many files: 'third.wav'"),
]


def run(command):
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


def refusal_problem(program, result, output, expected):
    """None when `result` is the refusal expected, else what is wrong with it."""
    prefix = os.path.basename(program) + ": "
    lines = result.stderr.splitlines()
    if result.returncode != 2:
        return "exit status %d, not 2 (stderr: %r)" % (result.returncode, result.stderr)
    if len(lines) != 1 or not lines[0].startswith(prefix) or not lines[0].endswith(" (see --help)"):
        return "not one line '%s... (see --help)': %r" % (prefix, result.stderr)
    if expected not in lines[0]:
        return "%r does not say %r" % (lines[0], expected)
    if os.path.exists(output):
        return "wrote %s although it refused the command line" % output
    return None


def main():
    lv2_render, bundle, render = sys.argv[1:4]
    programs = [[lv2_render, "--bundle", bundle], [render]]
    failures = []

    with tempfile.TemporaryDirectory(prefix="wrenlow-refusals-") as folder:
        source = os.path.join(folder, "in.wav")
        output = os.path.join(folder, "out.wav")
        write_float_wav(source, burst_frames(48000, 4800), 48000)

        for args, expected in REFUSALS:
            line = [source if a == "IN" else output if a == "OUT" else a for a in args]
            messages = []
            for program in programs:
                result = run(program + line)
                problem = refusal_problem(program[0], result, output, expected)
                if problem is not None:
                    failures.append("%s %s: %s" % (os.path.basename(program[0]), " ".join(args), problem))
                messages.append(result.stderr.split(": ", 1)[-1].strip())
            # The file-count messages name each program's own files; every
            # other refusal must read the same from both.
            if not expected.startswith(("expected an input", "too many files")) and messages[0] != messages[1]:
                failures.append("%s: the renderers disagree: %r against %r" % (" ".join(args), *messages))
            if os.path.exists(output):
                os.remove(output)

        # Help is not a refusal: stdout, exit status 0, whatever else parses.
        for program in programs:
            for args in (["--help"], ["-h", "IN"], ["--set", "time=300", "--help"]):
                result = run(program + [source if a == "IN" else a for a in args])
                if result.returncode != 0 or not result.stdout.startswith(("usage:", "Usage:")) or result.stderr:
                    failures.append("%s %s: exit %d, stdout %r, stderr %r" % (
                        os.path.basename(program[0]), " ".join(args), result.returncode, result.stdout[:40],
                        result.stderr))

    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("ok: %d refusals alike, help from both" % len(REFUSALS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
