// Reads the screenshots back for pixel checks. Covers what Chromium and
// ImageMagick write: 8-bit grey, RGB, palette, grey+alpha and RGBA, not
// interlaced.

import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const channelsOf = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function decodePng(bytes) {
  if (typeof bytes === 'string') bytes = readFileSync(bytes);
  if (!bytes.subarray(0, 8).equals(signature)) throw new Error('not a PNG');

  let width = 0,
    height = 0,
    depth = 0,
    colourType = 0,
    interlace = 0;
  let palette = null;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      colourType = body[9];
      interlace = body[12];
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  if (depth !== 8 || interlace !== 0 || !(colourType in channelsOf))
    throw new Error(`unsupported PNG: depth ${depth}, colour type ${colourType}, interlace ${interlace}`);

  const channels = channelsOf[colourType];
  const stride = width * channels;
  const raw = inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = pixels.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = prev ? prev[i] : 0;
      const c = prev && i >= channels ? prev[i - channels] : 0;
      const x = line[i];
      switch (filter) {
        case 0:
          out[i] = x;
          break;
        case 1:
          out[i] = x + a;
          break;
        case 2:
          out[i] = x + b;
          break;
        case 3:
          out[i] = x + ((a + b) >> 1);
          break;
        case 4:
          out[i] = x + paeth(a, b, c);
          break;
        default:
          throw new Error(`bad PNG filter ${filter}`);
      }
    }
  }

  // [r, g, b, a] at (x, y).
  function pixel(x, y) {
    if (x < 0 || y < 0 || x >= width || y >= height) throw new RangeError(`(${x}, ${y}) is outside ${width}×${height}`);
    const p = pixels.subarray((y * width + x) * channels, (y * width + x + 1) * channels);
    switch (colourType) {
      case 0:
        return [p[0], p[0], p[0], 255];
      case 2:
        return [p[0], p[1], p[2], 255];
      case 3:
        return [palette[p[0] * 3], palette[p[0] * 3 + 1], palette[p[0] * 3 + 2], 255];
      case 4:
        return [p[0], p[0], p[0], p[1]];
      default:
        return [p[0], p[1], p[2], p[3]];
    }
  }

  return { width, height, pixel };
}
