#!/usr/bin/python3
"""Generates the panel's artwork: ui/img/paper1.jpg (stained old paper) and
ui/img/butterfly2_bw.png (an ink-and-wash butterfly).

    /usr/bin/python3 scripts/make-artwork.py [--preview /tmp/panel.png]

Needs only Debian's python3-numpy and python3-pil. Everything is seeded, so a
re-run with the same numpy/PIL writes the same bytes. --preview also writes the
700x196 panel as the page composes it, to judge the result by eye.
"""

import argparse
import io
import math
import sys
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw

ROOT = Path(__file__).resolve().parent.parent
PAPER_PATH = ROOT / "ui" / "img" / "paper1.jpg"
BUTTERFLY_PATH = ROOT / "ui" / "img" / "butterfly2_bw.png"

PAPER_SIZE = (800, 600)
PAPER_MEDIAN = (195, 152, 95)  # the page's fallback colour, #C3985F
PAPER_TOLERANCE = 3
JPEG_QUALITY = 88

CANVAS_SIZE = (800, 1280)
# The page positions the image by these numbers, so the figure must fill exactly this box.
BOX = (52, 536, 757, 989)  # inclusive columns/rows of the figure
PANEL = (700, 196)
PANEL_OFFSET = (-50, -520)
PANEL_OPACITY = 0.30
WASH = (245, 230, 211, 0.4)


# ---------------------------------------------------------------- helpers

def value_noise(shape, cell, rng):
    """Smooth noise in [-1, 1] with features about `cell` pixels across."""
    h, w = shape
    gh, gw = int(h / cell) + 4, int(w / cell) + 4
    grid = rng.uniform(-1.0, 1.0, (gh, gw)).astype(np.float32)
    big = Image.fromarray(grid, "F").resize((int(gw * cell), int(gh * cell)), Image.BICUBIC)
    oy, ox = rng.integers(0, int(cell) + 1, 2)
    return np.asarray(big, dtype=np.float32)[oy:oy + h, ox:ox + w]


def fbm(shape, cell, octaves, rng, gain=0.5):
    total = np.zeros(shape, np.float32)
    amp, norm = 1.0, 0.0
    for _ in range(octaves):
        total += amp * value_noise(shape, max(cell, 1.5), rng)
        norm += amp
        amp *= gain
        cell /= 2.0
    return total / norm


def blur(a, sigma):
    """Gaussian blur by FFT (wraps around; callers keep a margin where it matters)."""
    h, w = a.shape
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    kernel = np.exp(-2.0 * (math.pi * sigma) ** 2 * (fx * fx + fy * fy))
    return np.fft.irfft2(np.fft.rfft2(a) * kernel, s=a.shape).astype(np.float32)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def resize_f(a, size, resample=Image.BICUBIC):
    return np.asarray(Image.fromarray(a.astype(np.float32), "F").resize(size, resample), np.float32)


def catmull_rom(points, closed, step=0.5):
    """Dense samples of a Catmull-Rom spline through `points`; also returns the
    control-point parameter (segment index + fraction) of every sample."""
    p = np.asarray(points, np.float64)
    n = len(p)
    segs = n if closed else n - 1
    out, params = [], []
    for i in range(segs):
        if closed:
            p0, p1, p2, p3 = p[(i - 1) % n], p[i], p[(i + 1) % n], p[(i + 2) % n]
        else:
            p0, p1, p2, p3 = p[max(i - 1, 0)], p[i], p[i + 1], p[min(i + 2, n - 1)]
        m = max(2, int(np.hypot(*(p2 - p1)) / step))
        t = np.arange(m)[:, None] / m
        t2, t3 = t * t, t * t * t
        seg = 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2
                     + (-p0 + 3 * p1 - 3 * p2 + p3) * t3)
        out.append(seg)
        params.append(i + t[:, 0])
    if not closed:
        out.append(p[-1:])
        params.append(np.array([float(n - 1)]))
    return np.concatenate(out), np.concatenate(params)


def at_param(path, params, t):
    i = int(np.argmin(np.abs(params - t)))
    return path[i], i


def quad_bezier(a, c, b, n=120):
    t = np.linspace(0.0, 1.0, n)[:, None]
    return (1 - t) ** 2 * np.asarray(a) + 2 * (1 - t) * t * np.asarray(c) + t * t * np.asarray(b)


def bent(a, b, bend):
    """A quadratic curve from a to b bowed sideways by `bend` (fraction of its length)."""
    a, b = np.asarray(a, float), np.asarray(b, float)
    d = b - a
    ctrl = (a + b) / 2 + np.array([-d[1], d[0]]) * bend
    return quad_bezier(a, ctrl, b)


def wobble(n, rng, amount, cycles=(2.0, 5.0, 11.0)):
    """1-D smooth irregularity for line weights, around 1.0."""
    t = np.linspace(0.0, 1.0, n)
    w = np.ones(n)
    for k, c in enumerate(cycles):
        w += amount / (k + 1) * np.sin(2 * math.pi * (c * t + rng.uniform()))
    return w


def dist_to_points(xs, ys, pts):
    """Distance from every grid point to the nearest of `pts` (chunked)."""
    best = np.full(xs.shape, np.inf, np.float32)
    for chunk in np.array_split(pts, max(1, len(pts) // 64)):
        dx = xs[..., None] - chunk[:, 0].astype(np.float32)
        dy = ys[..., None] - chunk[:, 1].astype(np.float32)
        best = np.minimum(best, np.sqrt(dx * dx + dy * dy).min(axis=-1))
    return best


# ---------------------------------------------------------------- paper

def make_paper():
    rng = np.random.default_rng(19)
    w, h = PAPER_SIZE
    shape = (h, w)
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)

    # Tone: 0 = clean paper, higher = browner.
    tone = 0.42 + 0.10 * fbm(shape, 260, 4, rng) + 0.05 * fbm(shape, 40, 3, rng)
    tone += 0.05 * blur(rng.normal(0, 1, shape).astype(np.float32), 0.6)
    tone += 0.03 * value_noise(shape, 5, rng)

    # Fibres: short wandering strokes, some darker and some lighter than the sheet.
    scale = 2
    layers = []
    for count, length in ((1400, 34), (900, 22)):
        im = Image.new("L", (w * scale, h * scale), 0)
        dr = ImageDraw.Draw(im)
        for _ in range(count):
            x, y = rng.uniform(0, w * scale), rng.uniform(0, h * scale)
            ang = rng.uniform(0, math.pi)
            pts = [(x, y)]
            for _ in range(int(rng.uniform(0.3, 1.0) * length / 2)):
                ang += rng.normal(0, 0.25)
                x += 4 * math.cos(ang)
                y += 4 * math.sin(ang)
                pts.append((x, y))
            dr.line(pts, fill=int(rng.uniform(90, 255)), width=int(rng.choice([1, 1, 2])))
        layers.append(np.asarray(im.resize((w, h), Image.LANCZOS), np.float32) / 255.0)
    tone += 0.13 * layers[0] - 0.12 * layers[1]

    # Stains: soft blotches whose rims dried darker.
    rust = np.zeros(shape, np.float32)
    for _ in range(8):
        cx, cy = rng.uniform(-40, w + 40), rng.uniform(-40, h + 40)
        r = rng.uniform(60, 170)
        warp = value_noise(shape, r * 0.45, rng) * 0.22 + value_noise(shape, r * 0.15, rng) * 0.08
        f = np.hypot(xs - cx, (ys - cy) * rng.uniform(0.7, 1.3)) / r + warp
        inside = smoothstep(1.0, 0.78, f)
        rim = np.exp(-((f - 0.99) / 0.05) ** 2) * (0.6 + 0.4 * value_noise(shape, 40, rng))
        strength = rng.uniform(0.4, 1.0)
        tone += strength * (0.11 * inside * (1 + 0.5 * value_noise(shape, 25, rng)) + 0.055 * rim)
        rust += strength * 0.25 * inside
    # Faint wide water marks.
    wm = fbm(shape, 160, 3, rng)
    tone += 0.06 * smoothstep(0.18, 0.32, wm) + 0.015 * np.exp(-((wm - 0.18) / 0.03) ** 2)

    # Foxing: rust-brown flecks in loose clusters, each with a soft halo.
    fox = np.zeros(shape, np.float32)
    for _ in range(14):
        ccx, ccy = rng.uniform(0, w), rng.uniform(0, h)
        spread = rng.uniform(15, 70)
        for _ in range(int(rng.integers(3, 14))):
            sx, sy = ccx + rng.normal(0, spread), ccy + rng.normal(0, spread)
            sr = rng.uniform(0.6, 3.2) if rng.uniform() < 0.85 else rng.uniform(3.5, 7.0)
            d2 = ((xs - sx) ** 2 + (ys - sy) ** 2) / (sr * sr)
            fox += rng.uniform(0.5, 1.0) * (np.exp(-d2 * 1.5) + 0.25 * np.exp(-d2 / 6.0))
    tone += 0.30 * np.clip(fox, 0, 1.5)
    rust += 0.9 * np.clip(fox, 0, 1)

    # Edges handled and aged more than the middle.
    edge = np.minimum(np.minimum(xs, w - 1 - xs), np.minimum(ys, h - 1 - ys))
    ragged = 1.0 + 0.5 * fbm(shape, 50, 3, rng)
    tone += 0.30 * np.exp(-edge / (38.0 * ragged)) + 0.06 * np.exp(-edge / 140.0)

    # Two faint folds: a dark score with a lit shoulder to one side.
    for (x0, y0, x1, y1) in ((w * 0.63, -10, w * 0.60, h + 10), (-10, h * 0.41, w + 10, h * 0.44)):
        dx, dy = x1 - x0, y1 - y0
        ln = math.hypot(dx, dy)
        d = ((xs - x0) * dy - (ys - y0) * dx) / ln
        d = d + 2.0 * value_noise(shape, 90, rng)
        tone += 0.07 * np.exp(-(d / 1.1) ** 2) + 0.03 * np.exp(-np.abs(d) / 12.0)
        tone -= 0.035 * np.exp(-((d - 3.0) / 2.5) ** 2)

    # Colour: from a pale buff to a foxed brown; rust pulls towards orange.
    t = np.clip(tone, 0.0, 1.4)[..., None]
    light = np.array([236, 204, 152], np.float32)
    dark = np.array([128, 84, 40], np.float32)
    rgb = light + (dark - light) * t
    r = np.clip(rust, 0, 1)[..., None]
    rgb = rgb * (1 - 0.35 * r) + np.array([150, 82, 34], np.float32) * (0.35 * r)

    # Match the page's fallback colour: shift the levels, measure the encoded file, repeat.
    target = np.array(PAPER_MEDIAN, np.float32)
    offset = target - np.median(rgb.reshape(-1, 3), axis=0)
    best = None
    for _ in range(12):
        img = Image.fromarray(np.clip(np.rint(rgb + offset), 0, 255).astype(np.uint8), "RGB")
        buf = io.BytesIO()
        img.save(buf, "JPEG", quality=JPEG_QUALITY, optimize=True)
        med = np.median(np.asarray(Image.open(buf).convert("RGB")).reshape(-1, 3), axis=0)
        err = target - med
        if best is None or np.abs(err).max() < best[0]:
            best = (np.abs(err).max(), buf.getvalue())
        if best[0] == 0:
            break
        offset += 0.6 * err  # part steps: chroma subsampling couples the channels
    data = best[1]
    PAPER_PATH.write_bytes(data)


# ---------------------------------------------------------------- butterfly

S = 4             # supersampling factor
MARGIN = 24       # figure-space margin around the drawing
FIG_W = BOX[2] - BOX[0] + 1
FIG_H = BOX[3] - BOX[1] + 1
CX = (FIG_W - 1) / 2.0

INK = np.array([50, 44, 39], np.float32)
HATCH_INK = np.array([72, 63, 55], np.float32)
WASH_PALE = np.array([218, 209, 192], np.float32)
WASH_DARK = np.array([128, 117, 104], np.float32)


class Canvas:
    """Premultiplied RGBA in float, at S times figure scale plus a margin."""

    def __init__(self):
        self.w = (FIG_W + 2 * MARGIN) * S
        self.h = (FIG_H + 2 * MARGIN) * S
        self.rgb = np.zeros((self.h, self.w, 3), np.float32)
        self.a = np.zeros((self.h, self.w), np.float32)

    @staticmethod
    def hi(pts):
        return (np.asarray(pts, np.float64) + MARGIN) * S

    def over(self, colour, alpha, region=None):
        ys, xs = region if region else (slice(None), slice(None))
        alpha = np.clip(alpha, 0.0, 1.0)
        colour = np.asarray(colour, np.float32)
        rgb = self.rgb[ys, xs]
        rgb *= (1.0 - alpha)[..., None]
        rgb += colour * alpha[..., None] / 255.0
        self.a[ys, xs] = self.a[ys, xs] * (1.0 - alpha) + alpha

    def clear(self, alpha, region):
        ys, xs = region
        self.rgb[ys, xs] *= (1.0 - alpha)[..., None]
        self.a[ys, xs] *= 1.0 - alpha

    def mask(self):
        return Image.new("L", (self.w, self.h), 0)


def stroke(draw, pts, widths):
    """Ink line of varying weight: discs stepped along a figure-space path."""
    hp = Canvas.hi(pts)
    seg = np.hypot(*np.diff(hp, axis=0).T)
    s = np.concatenate([[0.0], np.cumsum(seg)])
    n = max(2, int(s[-1] / 0.8))
    q = np.linspace(0.0, s[-1], n)
    x = np.interp(q, s, hp[:, 0])
    y = np.interp(q, s, hp[:, 1])
    wv = np.interp(q, s, np.broadcast_to(widths, (len(pts),))) * S / 2.0
    for xi, yi, ri in zip(x, y, wv):
        ri = max(ri, 0.5)
        draw.ellipse((xi - ri, yi - ri, xi + ri, yi + ri), fill=255)


def hatch(xs, ys, tone, angle, spacing, rng, shape):
    """Engraved line tone: parallel lines whose weight grows with `tone`."""
    c, s = math.cos(angle), math.sin(angle)
    q = (xs * c + ys * s) / spacing + 0.22 * value_noise(shape, 60 * S, rng)
    return _lines(q, spacing, tone, rng, shape)


def radial_hatch(xs, ys, tone, origin, dphi, rng, shape):
    """Lines fanning out from the wing root, the way the scales run; near the root,
    where they would crowd below a pixel, they fade into an even tone."""
    ox, oy = Canvas.hi([origin])[0]
    r = np.hypot(xs - ox, ys - oy)
    q = np.arctan2(ys - oy, xs - ox) / dphi + 0.3 * value_noise(shape, 40 * S, rng)
    spacing = np.maximum(r * dphi, 1.0)
    lines = _lines(q, spacing, tone, rng, shape)
    fade = smoothstep(2.2 * S, 3.8 * S, spacing)
    return lines * fade + np.clip(tone * 0.75, 0, 1) * (1 - fade)


def _lines(q, spacing, tone, rng, shape):
    d = np.abs(q - np.floor(q) - 0.5) * spacing
    half = tone * spacing * 0.36 * (0.8 + 0.4 * value_noise(shape, 14 * S, rng))
    return np.clip(half - d + 0.5, 0.0, 1.0)


class Wing:
    def __init__(self, ctrl, side, origin, cell, veins, outer, hatch_angle, scallop, rng, kind):
        # ctrl and friends are given for the right wing as offsets from the body's axis;
        # the left wing mirrors them, each with its own small hand-drawn wobble.
        sign = 1 if side == "R" else -1
        jit = lambda p, k=2.0: (CX + sign * (p[0] + rng.normal(0, k)), p[1] + rng.normal(0, k))
        self.ctrl = [jit(p) for p in ctrl]
        self.origin = np.array(jit(origin, 0.5))
        self.cell = [np.array(jit(p, 1.5)) for p in cell]
        self.veins = veins
        self.outer = outer
        self.hatch_angle = hatch_angle if side == "R" else math.pi - hatch_angle
        self.scallop = scallop
        self.rng = rng
        self.kind = kind
        self.sign = sign
        path, params = catmull_rom(self.ctrl, closed=True, step=0.5)
        self.vein_params = sorted(v[1] for v in veins if outer[0] <= v[1] <= outer[1])
        self.path_plain = path.copy()
        self.params = params
        if scallop:
            path = self._scallop(path, params, scallop)
        self.path = path

    def _scallop(self, path, params, amount):
        # Margin dips a little between vein ends, as on a real wing.
        area = 0.5 * np.sum(path[:, 0] * np.roll(path[:, 1], -1) - np.roll(path[:, 0], -1) * path[:, 1])
        tang = np.gradient(path, axis=0)
        tang /= np.linalg.norm(tang, axis=1, keepdims=True) + 1e-9
        inward = np.stack([-tang[:, 1], tang[:, 0]], axis=1) * (1 if area > 0 else -1)
        ends = [self.outer[0]] + self.vein_params + [self.outer[1]]
        disp = np.zeros(len(path))
        for a, b in zip(ends[:-1], ends[1:]):
            sel = (params >= a) & (params <= b)
            disp[sel] = amount * np.sin(math.pi * (params[sel] - a) / (b - a))
        return path + inward * disp[:, None]

    def point(self, t):
        return at_param(self.path_plain, self.params, t)[0]

    def vein_paths(self):
        paths = []
        o, cu, cl = self.origin, self.cell[0], self.cell[1]
        starts = {
            "base": lambda f: o,
            "upper": lambda f: o + (cu - o) * f,
            "end": lambda f: cu + (cl - cu) * f,
            "lower": lambda f: o + (cl - o) * f,
        }
        for src, t, f, bend, weight in self.veins:
            a = starts[src](f)
            b = self.point(t)
            paths.append((bent(a, b, bend * self.sign), weight))
        # The discal cell's own walls.
        paths.append((bent(o, cu, -0.06 * self.sign), 1.3))
        paths.append((bent(cu, cl, 0.05 * self.sign), 1.0))
        paths.append((bent(o, cl, 0.05 * self.sign), 1.3))
        return paths

    def render(self, cv, on_top_of=None):
        rng = self.rng
        hp = Canvas.hi(self.path)
        x0, y0 = np.floor(hp.min(axis=0)).astype(int) - 8
        x1, y1 = np.ceil(hp.max(axis=0)).astype(int) + 8
        region = (slice(y0, y1), slice(x0, x1))
        shape = (y1 - y0, x1 - x0)

        m = cv.mask()
        ImageDraw.Draw(m).polygon([tuple(p) for p in hp], fill=255)
        mask = np.asarray(m, np.float32)[region] / 255.0
        if on_top_of is not None:
            cv.clear(mask, region)  # the forewing hides the hindwing beneath it

        # Tone at figure scale, then brought up to the drawing scale.
        fx0, fy0 = x0 / S - MARGIN, y0 / S - MARGIN
        fw, fh = shape[1] // S + 1, shape[0] // S + 1
        gy, gx = np.mgrid[0:fh, 0:fw].astype(np.float32)
        gx += fx0
        gy += fy0
        sel = (self.params >= self.outer[0]) & (self.params <= self.outer[1])
        d_out = dist_to_points(gx, gy, self.path[sel][::3])
        d_base = np.hypot(gx - self.origin[0], gy - self.origin[1])
        span = np.max(np.hypot(*(self.path - self.origin).T))

        vm = Image.new("L", (fw, fh), 0)
        vd = ImageDraw.Draw(vm)
        vpaths = self.vein_paths()
        for p, _ in vpaths:
            vd.line([(x - fx0, y - fy0) for x, y in p], fill=255, width=3)
        vshadow = blur(np.pad(np.asarray(vm, np.float32) / 255.0, 20), 3.0)[20:-20, 20:-20]

        tone = 0.03 + 0.75 * np.exp(-d_base / (0.13 * span))
        band_w = 30.0 if self.kind == "fore" else 34.0
        tone += 0.72 * smoothstep(band_w, band_w - 5.0, d_out)
        tone += 0.22 * smoothstep(band_w + 22.0, band_w - 2.0, d_out) * smoothstep(0.3, 0.7, d_base / span)
        tone += 0.35 * vshadow
        tone += 0.07 * value_noise((fh, fw), 22, rng) + 0.04 * value_noise((fh, fw), 7, rng)

        pale = np.zeros_like(tone)

        def spot(cx, cy, r, strength=1.0, aspect=1.0, ang=0.0):
            c, s = math.cos(ang), math.sin(ang)
            u = ((gx - cx) * c + (gy - cy) * s) / (r * aspect)
            v = (-(gx - cx) * s + (gy - cy) * c) / r
            return strength * smoothstep(1.0, 0.6, np.sqrt(u * u + v * v))

        # Two rows of pale spots in the dark border, one between each pair of veins.
        ends = [self.outer[0]] + self.vein_params + [self.outer[1]]
        tang = np.gradient(self.path_plain, axis=0)
        for k, (a, b) in enumerate(zip(ends[:-1], ends[1:])):
            p, i = at_param(self.path_plain, self.params, (a + b) / 2)
            tx, ty = tang[i] / (np.linalg.norm(tang[i]) + 1e-9)
            inward = np.array([-ty, tx])
            probe = p + inward * 5
            if d_base[int(np.clip(probe[1] - fy0, 0, fh - 1)), int(np.clip(probe[0] - fx0, 0, fw - 1))] > \
                    np.hypot(*(p - self.origin)):
                inward = -inward
            gap = np.hypot(*(self.point(b) - self.point(a)))
            ang = math.atan2(ty, tx)
            r1 = min(3.8, 0.18 * gap)
            c1 = p + inward * 7.5
            pale = np.maximum(pale, spot(c1[0], c1[1], r1, 1.0, 1.25, ang))
            if k % 2 == 0 or self.kind == "hind":
                r2 = min(6.0, 0.25 * gap) * rng.uniform(0.85, 1.1)
                c2 = p + inward * (band_w - 8.5)
                pale = np.maximum(pale, spot(c2[0], c2[1], r2, 0.9, 1.4, ang))

        if self.kind == "fore":
            # A dark apical patch carrying a short bar of pale spots.
            ap = self.point(self.outer[0] + 0.4)
            cu, cl = self.cell
            centre = cu + (ap - cu) * 0.62 + np.array([0.0, 16.0])
            tone += 0.62 * smoothstep(62.0, 38.0, np.hypot(gx - centre[0], (gy - centre[1]) * 1.2)) \
                * smoothstep(0.35, 0.55, d_base / span)
            for k in range(4):
                c = centre + np.array([self.sign * (-14.0 + 9.0 * k), -16.0 + 12.0 * k])
                pale = np.maximum(pale, spot(c[0], c[1], 6.2 - 0.7 * k, 0.95, 1.6, -0.5 * self.sign))
            # A dark bar closing the cell.
            mid = (cu + cl) / 2
            tone += 0.6 * spot(mid[0], mid[1], 7.0, 1.0, 2.2, math.atan2(cl[1] - cu[1], cl[0] - cu[0]))
        else:
            # An eye near the inner angle of the hindwing.
            p = self.point(self.outer[1] - 1.6)
            e = p + (self.origin - p) * 0.16
            ring = spot(e[0], e[1], 11.0) - spot(e[0], e[1], 7.5)
            tone += 0.8 * ring + 0.55 * spot(e[0], e[1], 4.5)
            pale = np.maximum(pale, spot(e[0], e[1], 7.5) - spot(e[0], e[1], 4.0) * 1.0)

        tone = np.clip(tone - 0.95 * pale, 0.0, 1.0)
        tone_hi = np.clip(resize_f(tone, (fw * S, fh * S))[:shape[0], :shape[1]], 0.0, 1.0)

        ys, xs = np.mgrid[y0:y1, x0:x1].astype(np.float32)
        wash = WASH_PALE + (WASH_DARK - WASH_PALE) * (0.75 * tone_hi ** 1.3)[..., None]
        cv.over(wash, 0.80 * mask, region)
        lines = radial_hatch(xs, ys, np.clip(0.1 + 0.95 * tone_hi, 0, 1), self.origin, 0.026, rng, shape)
        cross = hatch(xs, ys, np.clip((tone_hi - 0.55) * 1.5, 0, 1), self.hatch_angle, 5.0 * S, rng, shape)
        cv.over(HATCH_INK, 0.78 * mask * np.maximum(lines, 0.8 * cross), region)

        # Veins, heavier at the root, then the contour over everything.
        vm = cv.mask()
        vd = ImageDraw.Draw(vm)
        for p, weight in vpaths:
            n = len(p)
            taper = np.linspace(1.25, 0.75, n) * wobble(n, rng, 0.12)
            stroke(vd, p, 1.15 * weight * taper)
        cv.over(INK, 0.82 * np.asarray(vm, np.float32)[region] / 255.0 * mask, region)

        cm = cv.mask()
        n = len(self.path)
        stroke(ImageDraw.Draw(cm), np.vstack([self.path, self.path[:1]]),
               np.append(2.3 * wobble(n, rng, 0.3, (3.0, 7.0, 17.0)), 2.3))
        cv.over(INK, 0.92 * np.asarray(cm, np.float32)[region] / 255.0, region)

        # Fringe: short hairs off the outer margin.
        fm = cv.mask()
        fd = ImageDraw.Draw(fm)
        idx = np.where(sel)[0][::7]
        tang = np.gradient(self.path, axis=0)
        for i in idx:
            t = tang[i] / (np.linalg.norm(tang[i]) + 1e-9)
            nrm = np.array([t[1], -t[0]])
            p = self.path[i]
            if np.hypot(*(p + nrm * 3 - self.origin)) < np.hypot(*(p - self.origin)):
                nrm = -nrm
            q = p + nrm * rng.uniform(1.8, 3.2)
            stroke(fd, np.array([p, q]), np.array([0.7, 0.35]))
        cv.over(INK, 0.55 * np.asarray(fm, np.float32)[region] / 255.0, region)


def forewing(side, rng):
    ctrl = [(9, 146), (48, 119), (140, 80), (240, 44), (318, 18), (350, 24),  # root, costa, apex
            (347, 62), (320, 130), (287, 196), (262, 234),                   # outer margin to tornus
            (178, 226), (92, 208), (13, 190)]                                # inner margin
    veins = [  # (start, end param on the outline, position along the start, bend, weight)
        ("base", 2.45, 0.0, -0.03, 1.2),
        ("upper", 3.05, 0.55, -0.03, 1.0),
        ("upper", 3.55, 0.85, -0.02, 1.0),
        ("upper", 4.1, 1.0, -0.02, 1.0),
        ("end", 4.75, 0.0, 0.0, 0.95),
        ("end", 5.55, 0.18, 0.02, 0.95),
        ("end", 6.45, 0.42, 0.03, 0.95),
        ("end", 7.3, 0.72, 0.04, 0.95),
        ("end", 8.2, 1.0, 0.05, 1.0),
        ("lower", 8.9, 0.72, 0.06, 1.0),
        ("lower", 9.6, 0.45, 0.06, 1.0),
        ("base", 10.7, 0.0, 0.03, 1.1),
    ]
    return Wing(ctrl, side, origin=(22, 168), cell=[(150, 114), (170, 168)], veins=veins,
                outer=(4.0, 9.0), hatch_angle=math.radians(62), scallop=1.2, rng=rng, kind="fore")


def hindwing(side, rng):
    ctrl = [(14, 190), (120, 198), (232, 222), (284, 250),                    # root, front edge
            (302, 300), (292, 350), (254, 392), (202, 414), (168, 416),        # outer margin
            (153, 436), (146, 453), (133, 451), (132, 424),                    # tail
            (58, 382), (21, 332), (8, 232)]                                    # inner margin
    veins = [
        ("base", 2.6, 0.0, -0.04, 1.2),
        ("upper", 3.4, 1.0, -0.03, 1.0),
        ("end", 4.35, 0.0, 0.0, 1.0),
        ("end", 5.3, 0.35, 0.02, 0.95),
        ("end", 6.3, 0.7, 0.03, 0.95),
        ("end", 7.4, 1.0, 0.03, 1.0),
        ("lower", 10.5, 0.7, 0.02, 1.0),
        ("base", 13.4, 0.0, 0.02, 1.0),
        ("base", 14.3, 0.0, 0.02, 0.9),
    ]
    return Wing(ctrl, side, origin=(24, 214), cell=[(124, 240), (116, 292)], veins=veins,
                outer=(3.0, 13.0), hatch_angle=math.radians(-55), scallop=2.6, rng=rng, kind="hind")


def draw_body(cv, rng):
    yy, xx = np.mgrid[0:cv.h, 0:cv.w].astype(np.float32)

    def ellipse_mask(cx, cy, rx, ry):
        m = cv.mask()
        (x0, y0), (x1, y1) = Canvas.hi([(cx - rx, cy - ry), (cx + rx, cy + ry)])
        ImageDraw.Draw(m).ellipse((x0, y0, x1, y1), fill=255)
        return np.asarray(m, np.float32) / 255.0

    def shaded(m, base_tone, spacing=3.0):
        # Rounded form: lines along the body, heavier towards the flanks.
        hx = (CX + MARGIN) * S
        half = np.maximum(m.sum(axis=1, keepdims=True) / 2.0, 1.0)
        side = np.clip(np.abs(xx - hx) / half, 0, 1)
        tone = np.clip(base_tone + 0.6 * side ** 2, 0, 1)
        wash = WASH_PALE + (WASH_DARK - WASH_PALE) * (0.85 * tone)[..., None]
        cv.over(wash, 0.95 * m)
        lines = hatch(xx, yy, tone, 0.0, spacing * S, rng, m.shape)
        cv.over(HATCH_INK, 0.85 * m * lines)

    # Abdomen: tapering segments.
    top, bottom = 190.0, 338.0
    n = 8
    edges = np.linspace(top, bottom, n + 1)
    prof = lambda y: 11.5 * np.sin(np.clip((y - top) / (bottom - top), 0, 1) * (math.pi - 0.55) + 0.35) ** 0.8 + 1.0
    outline_r = [(CX + prof(y), y) for y in np.linspace(top, bottom, 40)]
    outline = outline_r + [(CX - x + CX, y) for x, y in reversed(outline_r)]
    m = cv.mask()
    ImageDraw.Draw(m).polygon([tuple(p) for p in Canvas.hi(outline)], fill=255)
    am = np.asarray(m, np.float32) / 255.0
    shaded(am, 0.2)
    seg = cv.mask()
    sd = ImageDraw.Draw(seg)
    for y in edges[1:-1]:
        w = prof(y)
        xs_ = np.linspace(-w, w, 20)
        stroke(sd, np.stack([CX + xs_, y - 2.2 * (1 - (xs_ / w) ** 2)], axis=1), 1.1)
    stroke(sd, np.array(outline_r), 1.6 * wobble(len(outline_r), rng, 0.2))
    stroke(sd, np.array([(2 * CX - x, y) for x, y in outline_r]), 1.6 * wobble(len(outline_r), rng, 0.2))
    cv.over(INK, 0.9 * np.asarray(seg, np.float32) / 255.0)

    # Thorax: dark and furred, the hairs lying back from the head.
    ty, trx, try_ = 166.0, 15.5, 28.0
    tm = ellipse_mask(CX, ty, trx, try_)
    shaded(tm, 0.45, 2.6)
    fur = cv.mask()
    fd = ImageDraw.Draw(fur)
    for _ in range(420):
        a = rng.uniform(0, 2 * math.pi)
        rr = math.sqrt(rng.uniform(0.0, 1.0))
        p = np.array([CX + trx * rr * math.cos(a), ty + try_ * rr * math.sin(a)])
        d = np.array([0.35 * (p[0] - CX) / trx + rng.normal(0, 0.15), 1.0])
        d = d / np.linalg.norm(d) * rng.uniform(2.0, 4.0)
        stroke(fd, np.array([p, p + d]), np.array([0.7, 0.3]))
    for _ in range(70):  # a few hairs breaking the outline
        a = rng.uniform(0, 2 * math.pi)
        p = np.array([CX + trx * math.cos(a), ty + try_ * math.sin(a)])
        d = np.array([math.cos(a) * 1.6, math.sin(a) + 0.6]) * rng.uniform(1.2, 2.6)
        stroke(fd, np.array([p - d * 0.4, p + d]), np.array([0.6, 0.25]))
    stroke(fd, np.array([(CX + trx * math.cos(a), ty + try_ * math.sin(a))
                         for a in np.linspace(0, 2 * math.pi, 90)]), 1.3 * wobble(90, rng, 0.2))
    # Shoulder plates and the collar behind the head.
    for sgn in (-1, 1):
        stroke(fd, bent((CX + sgn * 4, 144), (CX + sgn * 12.5, 178), -0.12 * sgn), np.linspace(1.1, 0.5, 120))
    stroke(fd, np.array([(CX + x, 143 + 0.025 * x * x) for x in np.linspace(-10, 10, 14)]), 1.2)
    cv.over(INK, 0.85 * np.asarray(fur, np.float32) / 255.0)

    # Head: big compound eyes on either side, palps ahead.
    hm = ellipse_mask(CX, 131, 9.0, 9.5)
    shaded(hm, 0.35, 2.4)
    ink = cv.mask()
    idr = ImageDraw.Draw(ink)
    stroke(idr, np.array([(CX + 9.0 * math.cos(a), 131 + 9.5 * math.sin(a))
                          for a in np.linspace(0, 2 * math.pi, 60)]), 1.3)
    for sgn in (-1, 1):
        stroke(idr, bent((CX + sgn * 2.5, 122), (CX + sgn * 3.5, 113), 0.15 * sgn), np.linspace(2.6, 1.0, 120))
    cv.over(INK, 0.9 * np.asarray(ink, np.float32) / 255.0)
    for sgn in (-1, 1):
        em = ellipse_mask(CX + sgn * 7.5, 131.5, 5.2, 6.2)
        cv.over(INK, 0.9 * em)
        gm = ellipse_mask(CX + sgn * 7.0, 129.0, 1.0, 1.3)
        cv.over(WASH_PALE, 0.35 * gm)

    # Antennae with clubbed tips; they set the top of the figure.
    ant = cv.mask()
    ad = ImageDraw.Draw(ant)
    for sgn in (-1, 1):
        tip = (CX + sgn * (92 + rng.normal(0, 1.5)), 9.0)
        path = quad_bezier((CX + sgn * 3.5, 122), (CX + sgn * 20, 48), tip, 160)
        n = len(path)
        w = np.linspace(1.7, 1.2, n) * wobble(n, rng, 0.1)
        club = np.clip((np.arange(n) - n * 0.86) / (n * 0.14), 0, 1)
        w = w + 4.6 * np.sin(club * math.pi * 0.85) ** 0.8
        stroke(ad, path, w)
    cv.over(INK, 0.92 * np.asarray(ant, np.float32) / 255.0)


def make_butterfly():
    rng = np.random.default_rng(7)
    cv = Canvas()
    hind = [hindwing(s, rng) for s in ("L", "R")]
    fore = [forewing(s, rng) for s in ("L", "R")]
    for wg in hind:
        wg.render(cv)
    for wg in fore:
        wg.render(cv, on_top_of=True)
    draw_body(cv, rng)

    # Crop the drawing to its ink and scale it into the box, so the figure fills it exactly.
    ys, xs = np.nonzero(cv.a > 0.01)
    x0, x1, y0, y1 = xs.min(), xs.max() + 1, ys.min(), ys.max() + 1
    chans = [cv.rgb[..., 0], cv.rgb[..., 1], cv.rgb[..., 2], cv.a]
    small = [np.asarray(Image.fromarray(c, "F").resize((FIG_W, FIG_H), Image.LANCZOS, box=(x0, y0, x1, y1)),
                        np.float32) for c in chans]
    a = np.clip(small[3], 0.0, 1.0)
    rgb = np.stack(small[:3], axis=-1) / np.maximum(a, 1e-6)[..., None]
    a8 = np.rint(a * 255.0).astype(np.uint8)
    a8[a8 <= 2] = 0  # resampling ripple, not drawing
    rgb8 = np.clip(np.rint(rgb * 255.0), 0, 255).astype(np.uint8)
    rgb8[a8 == 0] = 0

    out = np.zeros((CANVAS_SIZE[1], CANVAS_SIZE[0], 4), np.uint8)
    out[BOX[1]:BOX[3] + 1, BOX[0]:BOX[2] + 1, :3] = rgb8
    out[BOX[1]:BOX[3] + 1, BOX[0]:BOX[2] + 1, 3] = a8
    Image.fromarray(out, "RGBA").save(BUTTERFLY_PATH, optimize=True)


# ---------------------------------------------------------------- preview and checks

def make_preview(path):
    paper = Image.open(PAPER_PATH).convert("RGB")
    scale = max(PANEL[0] / paper.width, PANEL[1] / paper.height)
    sw, sh = round(paper.width * scale), round(paper.height * scale)
    paper = paper.resize((sw, sh), Image.LANCZOS)
    left, top = (sw - PANEL[0]) // 2, (sh - PANEL[1]) // 2
    base = np.asarray(paper.crop((left, top, left + PANEL[0], top + PANEL[1])), np.float32)
    base = base * (1 - WASH[3]) + np.array(WASH[:3], np.float32) * WASH[3]
    fly = np.asarray(Image.open(BUTTERFLY_PATH).convert("RGBA"), np.float32)
    ox, oy = -PANEL_OFFSET[0], -PANEL_OFFSET[1]
    part = fly[oy:oy + PANEL[1], ox:ox + PANEL[0]]
    a = part[..., 3:4] / 255.0 * PANEL_OPACITY
    panel = base * (1 - a) + part[..., :3] * a
    Image.fromarray(np.clip(np.rint(panel), 0, 255).astype(np.uint8), "RGB").save(path)


def verify():
    ok = True
    paper = np.asarray(Image.open(PAPER_PATH).convert("RGB"))
    med = np.median(paper.reshape(-1, 3), axis=0)
    size_ok = paper.shape[1::-1] == PAPER_SIZE
    med_ok = np.all(np.abs(med - PAPER_MEDIAN) <= PAPER_TOLERANCE)
    print(f"paper: {paper.shape[1]}x{paper.shape[0]}, {PAPER_PATH.stat().st_size} bytes, "
          f"median {tuple(int(v) for v in med)} (want {PAPER_MEDIAN} +/-{PAPER_TOLERANCE})"
          f" {'ok' if size_ok and med_ok else 'WRONG'}")
    ok &= bool(size_ok and med_ok)

    im = Image.open(BUTTERFLY_PATH)
    fly = np.asarray(im)
    size_ok = im.mode == "RGBA" and im.size == CANVAS_SIZE
    alpha = fly[..., 3]
    ys, xs = np.nonzero(alpha)
    bbox = (int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())) if len(xs) else None
    bbox_ok = bbox == BOX
    inside = np.zeros(alpha.shape, bool)
    inside[BOX[1]:BOX[3] + 1, BOX[0]:BOX[2] + 1] = True
    outside_max = int(alpha[~inside].max())
    print(f"butterfly: {im.size[0]}x{im.size[1]} {im.mode}, {BUTTERFLY_PATH.stat().st_size} bytes, "
          f"alpha bbox {bbox} (want {BOX}), max alpha outside {outside_max}"
          f" {'ok' if size_ok and bbox_ok and outside_max == 0 else 'WRONG'}")
    ok &= bool(size_ok and bbox_ok and outside_max == 0)
    return ok


def main():
    ap = argparse.ArgumentParser(description="Generate the panel's paper and butterfly images.")
    ap.add_argument("--preview", metavar="PATH", help="also write the 700x196 panel composition here")
    args = ap.parse_args()
    make_paper()
    make_butterfly()
    if args.preview:
        make_preview(args.preview)
        print(f"preview: {args.preview}")
    sys.exit(0 if verify() else 1)


if __name__ == "__main__":
    main()
