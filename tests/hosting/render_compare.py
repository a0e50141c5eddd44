"""What the tests that hold a host's output against wrenlow-render's share:
32-bit float WAV files, a test burst, and a bit-for-bit comparison."""
import math
import random
import struct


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


def burst_frames(rate, count, seed=7):
    """A decaying 440 Hz burst in the first 0.1 s (left, and inverted right),
    faint noise on the left throughout."""
    rng = random.Random(seed)
    frames = []
    for i in range(count):
        burst = 0.5 * math.exp(-i / 800.0) * math.sin(2 * math.pi * 440 * i / rate) if i < rate // 10 else 0.0
        frames.append((burst + 0.001 * (rng.random() - 0.5), -burst))
    return frames


def compare(expected, actual, what="the host"):
    """None when bit-identical, else what differs. Each is (channels, samples)."""
    if expected[0] != actual[0] or len(expected[1]) != len(actual[1]):
        return "shape differs: %d channels x %d values from %s, %d x %d expected" % (
            actual[0], len(actual[1]), what, expected[0], len(expected[1]))
    # Compare the bits, so that -0.0 against 0.0 or a NaN counts as a difference.
    expected_bits = struct.pack("<%df" % len(expected[1]), *expected[1])
    actual_bits = struct.pack("<%df" % len(actual[1]), *actual[1])
    if expected_bits == actual_bits:
        return None
    differing = [i for i in range(len(expected[1]))
                 if expected_bits[4 * i:4 * i + 4] != actual_bits[4 * i:4 * i + 4]]
    i = differing[0]
    return "%d values differ, first at frame %d channel %d: %r expected, %r from %s" % (
        len(differing), i // expected[0], i % expected[0], expected[1][i], actual[1][i], what)
