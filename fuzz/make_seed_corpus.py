#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus: real state blobs and presets as the plug-in
writes them, the awkward cases the unit tests name, and truncated and
bit-flipped copies of the real ones.

    fuzz/make_seed_corpus.py OUT [FUZZER]

makes OUT/state-blob, OUT/preset-text and OUT/preset-file, or only the one
FUZZER names (replacing what was there). The output is the same on every run.
"""
import random
import shutil
import struct
import sys
import unicodedata
from pathlib import Path

XML_HEADER = '<?xml version="1.0" encoding="UTF-8"?> '

# The plain values a fresh instance saves, in the order it saves them.
DEFAULTS = [
    ("bypass", "0.0"),
    ("division", "1.0"),
    ("dry", "100.0"),
    ("feedback", "30.00000190734863"),
    ("mod", "0.0"),
    ("spread", "0.0"),
    ("sync", "0.0"),
    ("time", "500.0"),
    ("wet", "30.00000190734863"),
]

# Normalised values, as preset files hold them.
PRESET_VALUES = [
    ("division", "0.09090909361839294434"),
    ("dry", "0.80000001192092895508"),
    ("feedback", "0.85000002384185791016"),
    ("mod", "0.5"),
    ("spread", "1.0"),
    ("sync", "0.0"),
    ("time", "0.94997501373291015625"),
    ("wet", "0.5"),
]

AWKWARD_NAMES = [
    "~", "~x", ".", "..", " leading", "trailing ", "tab\tname", "../escape", "a/b", "back\\slash",
    "co:lon", "Tape Echo", "tape echo", "x.json", unicodedata.normalize("NFC", "caf\u00e9"),
    unicodedata.normalize("NFD", "caf\u00e9"), "x" * 250, "x" * 251, "\u00e9" * 126, "Tape & \"Echo\" <1>",
]


def blob(xml: str) -> bytes:
    """The host's bytes: JUCE's magic number, the text's size, the text, a NUL."""
    text = xml.encode("utf-8") + b"\0"
    return struct.pack("<II", 0x21324356, len(text) - 1) + text


def params(values) -> str:
    return "".join(f'<PARAM id="{i}" value="{v}"/>' for i, v in values)


def with_value(values, key, value):
    return [(i, value if i == key else v) for i, v in values]


def preset_text(values, extra="") -> str:
    body = ", ".join(f'"{i}": {v}' for i, v in values)
    return '{"parameters": {' + body + '}, "version": "1.9.1", "plugin": "Wrenlow"' + extra + "}"


def damaged(rng: random.Random, data: bytes, count: int):
    """Truncated and bit-flipped copies."""
    out = []
    for cut in sorted({1, 8, 9, len(data) // 3, len(data) // 2, len(data) - 2}):
        if 0 < cut < len(data):
            out.append(data[:cut])
    for _ in range(count):
        flipped = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            position = rng.randrange(len(flipped))
            flipped[position] ^= 1 << rng.randrange(8)
        out.append(bytes(flipped))
    return out


def state_blobs(rng):
    seeds = {}
    root = lambda attributes, values, tag="Parameters": (
        XML_HEADER + f"<{tag}{attributes}>" + params(values) + f"</{tag}>"
    )
    seeds["real-default"] = blob(root(' uiLanguage="en" currentPreset="Default" stateVersion="2"', DEFAULTS))
    # As builds before the state version wrote it.
    seeds["earlier-default"] = blob(root(' uiLanguage="en" currentPreset="Default"', DEFAULTS))
    seeds["real-french-named"] = blob(
        root(' uiLanguage="fr" currentPreset="Tape &amp; &quot;Echo&quot; &lt;1&gt;"', DEFAULTS)
    )
    seeds["custom-state"] = blob(
        XML_HEADER + '<Parameters uiLanguage="zh-Hans" currentPreset="Lead">' + params(DEFAULTS)
        + '<CustomState data="{&quot;a&quot;: [1, 2, {&quot;b&quot;: null}]}"/></Parameters>'
    )
    for value in ["nan", "inf", "-inf", "1e39", "-1e39", "", "abc", "1e-45", "99999999999999999999"]:
        for key in ["time", "feedback", "division", "sync", "bypass"]:
            seeds[f"param-{key}-{value or 'empty'}"] = blob(root("", with_value(DEFAULTS, key, value)))
    seeds["lower-case-root"] = blob(root("", DEFAULTS, "parameters"))
    seeds["other-root"] = blob(root(' currentPreset="Elsewhere"', DEFAULTS, "Settings"))
    seeds["missing-params"] = blob(root("", DEFAULTS[:3]))
    seeds["duplicate-params"] = blob(root("", DEFAULTS + [("time", "1.0")]))
    seeds["unknown-param"] = blob(root("", DEFAULTS + [("nonsense", "1.0")]))
    seeds["nested-notes"] = blob(
        XML_HEADER + '<Parameters vendor="x &amp; y"><PARAM id="time" value="250.0"/>'
        '<Notes text="kept"><Line n="1"/></Notes><PARAM id="wet" value="40.0"/></Parameters>'
    )
    seeds["plain-xml"] = root("", DEFAULTS).encode()
    seeds["not-xml"] = blob("not xml")
    seeds["empty"] = b""
    real = seeds["real-default"]
    seeds["size-too-large"] = real[:4] + struct.pack("<I", 0x7FFFFFFF) + real[8:]
    seeds["size-zero"] = real[:4] + struct.pack("<I", 0) + real[8:]
    for index, copy in enumerate(damaged(rng, real, 16)):
        seeds[f"damaged-{index:02d}"] = copy
    return seeds


def preset_texts(rng):
    seeds = {}
    real = preset_text(PRESET_VALUES, ', "factory": true')
    seeds["real-factory"] = real
    seeds["real-user"] = preset_text(PRESET_VALUES)
    seeds["junk-after"] = '{"parameters":{"feedback":0.9}} garbage ]]}'
    seeds["two-objects"] = '{"parameters":{}}{"parameters":{}}'
    seeds["whitespace-around"] = " \r\n\t" + real + "\r\n "
    seeds["array"] = "[" + real + "]"
    seeds["empty-object"] = "{}"
    seeds["no-parameters"] = '{"version": "1.9.1"}'
    seeds["parameters-array"] = '{"parameters": [0.5, 0.5]}'
    seeds["strings-and-bools"] = '{"parameters": {"time": "0.5", "sync": true, "wet": null, "dry": [1]}}'
    seeds["out-of-range"] = '{"parameters": {"time": -5, "feedback": 1e300, "wet": -1e-320, "dry": 2}}'
    seeds["non-json-numbers"] = '{"parameters": {"time": NaN, "feedback": Infinity, "wet": -inf}}'
    seeds["escapes"] = '{"parameters": {"ti\\u006de": 0.25}, "plugin": "W\\"ren\\\\low\\ud83d\\ude00"}'
    seeds["unterminated-string"] = '{"parameters": {"time": "0.5}}'
    seeds["deep-nesting"] = '{"a":' * 200 + "{}" + "}" * 200
    seeds["custom-state"] = '{"parameters": {}, "customState": {"x": [1, {"y": "z"}]}}'
    seeds["not-json"] = "<Parameters/>"
    seeds["empty"] = ""
    texts = {name: text.encode("utf-8") for name, text in seeds.items()}
    texts["utf8-bom"] = b"\xef\xbb\xbf" + real.encode()
    for index, copy in enumerate(damaged(rng, real.encode(), 16)):
        texts[f"damaged-{index:02d}"] = copy
    return texts


def preset_files(rng, texts):
    seeds = {}
    for index, name in enumerate(AWKWARD_NAMES):
        seeds[f"name-{index:02d}"] = name.encode("utf-8") + b"\n" + texts["real-user"]
    seeds["no-name-line"] = texts["real-user"]
    seeds["empty-name"] = b"\n" + texts["real-user"]
    seeds["junk-after"] = b"Mine\n" + texts["junk-after"]
    seeds["utf16-bom"] = b"Wide\n" + "\ufeff".encode("utf-16-le") + texts["real-user"].decode().encode("utf-16-le")
    seeds["invalid-utf8-name"] = b"\xff\xfe\x80name\n" + texts["real-user"]
    for index, copy in enumerate(damaged(rng, b"Mine\n" + texts["real-user"], 8)):
        seeds[f"damaged-{index:02d}"] = copy
    return seeds


def write(folder: Path, seeds):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_seed_corpus.py OUT [FUZZER]")
    out = Path(sys.argv[1])
    wanted = sys.argv[2:] or ["state-blob", "preset-text", "preset-file"]
    rng = random.Random(20261217)
    blobs = state_blobs(rng)
    texts = preset_texts(rng)
    corpora = {"state-blob": blobs, "preset-text": texts, "preset-file": preset_files(rng, texts)}
    for name in wanted:
        if name not in corpora:
            sys.exit(f"make_seed_corpus.py: no fuzzer named {name}")
        write(out / name, corpora[name])


if __name__ == "__main__":
    main()
