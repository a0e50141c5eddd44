#!/usr/bin/python3
"""Make the panel's three EB Garamond web fonts and their licence file.

Run from the repository root:

    /usr/bin/python3 scripts/make-fonts.py

(Debian's Python, for python3-fonttools and python3-brotli; the sources come
from the fonts-ebgaramond package.)

Writes ui/fonts/EBGaramond-{Regular,Italic,Bold}.woff2 from Debian's
EBGaramond12-{Regular,Italic,Bold}.otf, and ui/fonts/OFL.txt. Each font is cut
down to Latin (Basic, Latin-1, Extended-A/B, Extended Additional), combining
diacritics, general punctuation, arrows and the fleurons the font draws; it
keeps the layout features running text needs (plus figure styles and case
forms) and its CFF hints (dropping them would save about a fifth of the size
but blurs small captions under FreeType); and it gets Times New Roman's
vertical metrics (ascent 891, descent 216, line gap 42 per 1000 units) in
hhea and OS/2, with USE_TYPO_METRICS set.

Then it reads the files back and prints, per font, its size, glyph and code
point counts, metrics and USE_TYPO_METRICS bit, and checks that a test string
of the characters the page uses is fully mapped; it exits 1 if any check fails.
Debian's Bold is an unfinished cut (128 glyphs: ASCII and U+00A0-00BF only, no
accented letters, curly quotes or dashes): it is checked for ASCII only, and the
page's bold runs take what it lacks from the fallback faces, glyph by glyph.

The output is byte-for-byte reproducible: head.modified keeps the source's own
value and nothing else carries a time. Other fontTools or brotli versions may
still produce different (equally valid) bytes.

Licence: the fonts are under the SIL Open Font License 1.1, which allows
subsetting and format conversion; the result is a "Modified Version" that must
stay under the OFL and travel with the copyright notice and licence text
(OFL.txt here, and name IDs 0, 13 and 14 kept in each font). The fonts keep
their own names. Upstream's 0.016 change log says EB Garamond no longer has a
Reserved Font Name, and the Regular and Italic notices name none, but the Bold
file's notice still reads "with Reserved Font Name EB Garamond". Under OFL
condition 3 a Modified Version may not present a reserved name as its primary
font name, so a font whose notice reserves a name is renamed ("Calvenor
Garamond"); the page's style sheet still calls the family 'EB Garamond', which
is only the page's own handle for the three files.
"""

import io
import re
import itertools
import sys
import textwrap
from pathlib import Path

from fontTools import subset
from fontTools.otlLib.maxContextCalc import maxCtxFont
from fontTools.ttLib import TTFont

SRC_DIR = Path("/usr/share/fonts/opentype/ebgaramond")
DEBIAN_COPYRIGHT = Path("/usr/share/doc/fonts-ebgaramond/copyright")
OUT_DIR = Path(__file__).resolve().parent.parent / "ui" / "fonts"

ASCII = "".join(chr(c) for c in range(0x20, 0x7F))

# (source file, output file, usWeightClass, italic, characters it must map)
# Debian's Bold is an unfinished cut (ASCII and U+00A0-00BF): the page sets
# only short runs in bold, and what the face lacks falls back glyph by glyph.
FACES = [
    ("EBGaramond12-Regular.otf", "EBGaramond-Regular.woff2", 400, False, None),
    ("EBGaramond12-Italic.otf", "EBGaramond-Italic.woff2", 400, True, None),
    ("EBGaramond12-Bold.otf", "EBGaramond-Bold.woff2", 700, False, ASCII),
]

# A notice that reserves a font name forbids that name on a modified version
# (OFL condition 3), and a subset is one: such a font is renamed.
RESERVED_NAME = re.compile(r"Reserved Font Name[s]? \"?([^\".,]+)")
RENAMED_AS = "Calvenor Garamond"

RANGES = [
    (0x0020, 0x007E),  # Basic Latin
    (0x00A0, 0x00FF),  # Latin-1 Supplement
    (0x0100, 0x017F),  # Latin Extended-A
    (0x0180, 0x024F),  # Latin Extended-B
    # Combining diacritics: without them ccmp, mark and mkmk have nothing to
    # act on and are pruned, and decomposed text (é as e + U+0301) would
    # fall back to another font for its accents.
    (0x0300, 0x036F),
    (0x1E00, 0x1EFF),  # Latin Extended Additional
    (0x2000, 0x206F),  # General Punctuation
    (0x2190, 0x21FF),  # Arrows
    # Miscellaneous Symbols and Dingbats: the fonts draw fleurons (2619,
    # 2766, 2767), pointing hands and ornamental quotes here; codepoints the
    # font lacks are simply skipped.
    (0x2600, 0x27BF),
    # Private use: E001 and E002 are fleurons. The other private-use glyphs
    # (E8BF, an abbreviation letter; F6BE, a dotless j) are left out.
    (0xE001, 0xE002),
]
EXTRAS = [0x02C6, 0x02DA, 0x02DC, 0x20AC, 0x2122, 0x2212, 0xFB01, 0xFB02]
UNICODES = sorted(set(itertools.chain(
    itertools.chain.from_iterable(range(a, b + 1) for a, b in RANGES), EXTRAS)))

# What good running text needs, plus figure styles (the fonts default to
# old-style figures; readouts want lnum/tnum) and case forms for the capitals
# in captions. Fractions and small capitals would add about 12 and 8 KB.
NEEDED_FEATURES = ["ccmp", "locl", "mark", "mkmk", "kern", "liga", "calt"]
LAYOUT_FEATURES = NEEDED_FEATURES + [
    "clig", "rlig", "rvrn", "case", "lnum", "onum", "pnum", "tnum"]

# Times New Roman's vertical metrics, per 1000 units.
ASCENT, DESCENT, LINE_GAP = 891, 216, 42
USE_TYPO_METRICS = 1 << 7

TEST_STRING = ("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 "
               "ÉÈÊÀÂÇÎÔÛÙÆŒ éèêàâçîôûùëïüÿæœ ’ — – « » … <> %/:;.,!?()[]{}"
               "\u00A0")
# Used on the page but expected to come from a fallback font.
MAY_FALL_BACK = "\u2699"


def subset_options():
    o = subset.Options()
    o.layout_features = LAYOUT_FEATURES
    o.hinting = True
    o.desubroutinize = False
    o.glyph_names = False
    o.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14, 16, 17, 18]
    o.name_languages = [0x0409]
    o.name_legacy = False
    o.drop_tables = o.drop_tables + ["FFTM"]  # FontForge's build timestamps
    o.recalc_timestamp = False
    o.flavor = "woff2"
    return o


def live_features(src):
    """The needed features that do anything in the whole source font.

    Some are present but dead (the Bold's ccmp only refers to glyphs it does
    not have); subsetting to every glyph prunes those and nothing else.
    """
    font = TTFont(src)
    options = subset.Options()
    options.layout_features = NEEDED_FEATURES
    options.drop_tables = options.drop_tables + ["FFTM"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=font.getGlyphOrder())
    subsetter.subset(font)
    return features_of(font)


def features_of(font):
    tags = set()
    for tag in ("GSUB", "GPOS"):
        if tag in font and font[tag].table.FeatureList:
            tags.update(r.FeatureTag for r in font[tag].table.FeatureList.FeatureRecord)
    return tags


def set_vertical_metrics(font):
    upm = font["head"].unitsPerEm
    asc, desc, gap = (round(v * upm / 1000) for v in (ASCENT, DESCENT, LINE_GAP))
    hhea, os2 = font["hhea"], font["OS/2"]
    hhea.ascent, hhea.descent, hhea.lineGap = asc, -desc, gap
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = asc, -desc, gap
    os2.usWinAscent, os2.usWinDescent = asc, desc
    if os2.version < 4:
        # USE_TYPO_METRICS is only defined from OS/2 version 4 on.
        if os2.version < 1:
            os2.ulCodePageRange1 = os2.ulCodePageRange2 = 0
        if os2.version < 2:
            os2.sxHeight = os2.sCapHeight = 0
            os2.usDefaultChar, os2.usBreakChar = 0, 0x20
            os2.usMaxContext = maxCtxFont(font)
        os2.version = 4
    os2.fsSelection |= USE_TYPO_METRICS
    return asc, desc, gap


def build(src):
    """Subset one source font and return (woff2 bytes, source head.modified)."""
    font = TTFont(src, recalcTimestamp=False)
    modified = font["head"].modified
    subsetter = subset.Subsetter(subset_options())
    subsetter.populate(unicodes=UNICODES)
    subsetter.subset(font)
    set_vertical_metrics(font)
    rename_reserved(font)
    font["head"].modified = modified
    font.flavor = "woff2"
    buf = io.BytesIO()
    font.save(buf)
    return buf.getvalue(), modified


def rename_reserved(font):
    """Replace a reserved font name in the names a system shows or matches."""
    names = font["name"]
    notice = " ".join(r.toUnicode() for r in names.names if r.nameID in (0, 13))
    match = RESERVED_NAME.search(notice)
    if not match:
        return
    reserved = match.group(1).strip()
    squeezed = reserved.replace(" ", "")
    for record in names.names:
        if record.nameID in (1, 3, 4, 6, 16, 17, 18):
            text = record.toUnicode()
            text = text.replace(reserved, RENAMED_AS).replace(squeezed, RENAMED_AS.replace(" ", ""))
            names.setName(text, record.nameID, record.platformID, record.platEncID, record.langID)


def copyright_statement(src):
    """The font's own copyright lines: name ID 13 up to the licence text."""
    text = TTFont(src)["name"].getName(13, 3, 1, 0x409).toUnicode()
    statement = text.split("This Font Software is licensed")[0].strip()
    if not statement.lower().startswith("copyright"):
        raise SystemExit(f"{src}: no copyright line at the start of name ID 13")
    return statement


def debian_ofl_text():
    """The OFL text from the 'Files: *' stanza of Debian's copyright file."""
    lines = DEBIAN_COPYRIGHT.read_text(encoding="utf-8").splitlines()
    start = lines.index("License: OFL-1.1") + 1
    body = []
    for line in lines[start:]:
        if not line.startswith(" "):
            break
        body.append("" if line.strip() == "." else line[1:])
    text = textwrap.dedent("\n".join(body)).strip("\n") + "\n"
    if "SIL OPEN FONT LICENSE Version 1.1" not in text.splitlines()[1]:
        raise SystemExit(f"{DEBIAN_COPYRIGHT}: OFL text not where expected")
    return text


def ofl_file():
    parts = ["Copyright notices of the fonts in this folder, as each font states it:\n"]
    for src, out, *_ in FACES:
        name = TTFont(SRC_DIR / src)["name"].getDebugName(4)
        parts.append(f"{out} ({name}):\n{copyright_statement(SRC_DIR / src)}\n")
    parts.append(
        "These are subsets of the EB Garamond 12 fonts (version 0.016) from\n"
        "Debian's fonts-ebgaramond package, converted to WOFF2, with their\n"
        "vertical metrics changed.\n")
    parts.append(
        "This Font Software is licensed under the SIL Open Font License, Version 1.1.\n"
        "This license is copied below, and is also available with a FAQ at:\n"
        "http://scripts.sil.org/OFL\n")
    parts.append(debian_ofl_text())
    return "\n".join(parts)


def verify(path, weight, italic, source_modified, source_features, upm, required):
    """Print the facts about one written font; return a list of failures.

    source_features: the needed features that work in the source font.
    """
    data = path.read_bytes()
    font = TTFont(io.BytesIO(data))
    cmap = font.getBestCmap()
    hhea, os2 = font["hhea"], font["OS/2"]
    asc, desc, gap = (round(v * upm / 1000) for v in (ASCENT, DESCENT, LINE_GAP))
    bit7 = bool(os2.fsSelection & USE_TYPO_METRICS)
    kept = features_of(font)
    required = required or TEST_STRING
    missing = [c for c in dict.fromkeys(required) if ord(c) not in cmap]
    falls_back = [c for c in dict.fromkeys(TEST_STRING) if ord(c) not in cmap and c not in missing]

    print(f"{path.name}: {len(data)} bytes, {len(font.getGlyphOrder())} glyphs, "
          f"{len(cmap)} code points")
    print(f"  hhea ascent/descent/lineGap {hhea.ascent}/{hhea.descent}/{hhea.lineGap}; "
          f"OS/2 v{os2.version} typo {os2.sTypoAscender}/{os2.sTypoDescender}/"
          f"{os2.sTypoLineGap}, win {os2.usWinAscent}/{os2.usWinDescent}; "
          f"fsSelection bit 7 {'set' if bit7 else 'clear'}")
    print(f"  weight {os2.usWeightClass}, {'italic' if os2.fsSelection & 1 else 'upright'}; "
          f"features {' '.join(sorted(kept))}")
    for c in MAY_FALL_BACK:
        if ord(c) not in cmap:
            print(f"  U+{ord(c):04X} not in this font (left to a fallback font)")
    if falls_back:
        print("  left to a fallback font: " + "".join(c for c in falls_back if c.strip()))
    print(f"  family {font['name'].getDebugName(1)!r}, full name {font['name'].getDebugName(4)!r}")

    failures = []
    if font.flavor != "woff2":
        failures.append(f"flavor is {font.flavor!r}, not woff2")
    if (hhea.ascent, hhea.descent, hhea.lineGap) != (asc, -desc, gap):
        failures.append("hhea metrics")
    if (os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap) != (asc, -desc, gap):
        failures.append("OS/2 typo metrics")
    if (os2.usWinAscent, os2.usWinDescent) != (asc, desc):
        failures.append("OS/2 win metrics")
    if os2.version < 4 or not bit7:
        failures.append("USE_TYPO_METRICS not set in an OS/2 table of version 4 or later")
    if os2.usWeightClass != weight or bool(os2.fsSelection & 1) != italic:
        failures.append(f"weight/style is {os2.usWeightClass}/{os2.fsSelection & 1}")
    if font["head"].modified != source_modified:
        failures.append("head.modified differs from the source font's")
    lost = sorted(source_features - kept)
    if lost:
        failures.append(f"layout features lost: {' '.join(lost)}")
    absent = sorted(set(NEEDED_FEATURES) - source_features)
    if absent:
        print(f"  (no working {' '.join(absent)} in the source font)")
    if missing:
        failures.append("test string not mapped: " + " ".join(
            f"U+{ord(c):04X}" + (f" {c}" if c.strip() else "") for c in missing))
    for f in failures:
        print(f"  FAIL: {f}")
    return failures


def main():
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    failures = []
    for src, out, weight, italic, required in FACES:
        src_path = SRC_DIR / src
        data, modified = build(src_path)
        if build(src_path)[0] != data:
            failures.append(f"{out}: two builds differ")
        (OUT_DIR / out).write_bytes(data)
        source = TTFont(src_path)
        failures += [f"{out}: {f}" for f in verify(
            OUT_DIR / out, weight, italic, modified, live_features(src_path),
            source["head"].unitsPerEm, required)]
    ofl = OUT_DIR / "OFL.txt"
    ofl.write_text(ofl_file(), encoding="utf-8")
    print(f"{ofl.name}: {ofl.stat().st_size} bytes")
    if failures:
        print(f"{len(failures)} check(s) failed:", file=sys.stderr)
        for f in failures:
            print(f"  {f}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
