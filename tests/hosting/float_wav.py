"""32-bit float WAV files for the tests that compare hosts with the renderer."""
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
