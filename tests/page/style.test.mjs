// The page's style sheets as written: the palette and the font faces.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";

const ui = new URL("../../ui/", import.meta.url);
const html = await readFile(new URL("index.html", ui), "utf8");
const style = html.match(/<style>([\s\S]*?)<\/style>/)[1].replace(/\/\*[\s\S]*?\*\//g, "");
const fontSheet = (await readFile(new URL("css/eb-garamond.css", ui), "utf8")).replace(/\/\*[\s\S]*?\*\//g, "");

// [selector text, declarations] for each rule of a flat sheet.
const rules = (css) => [...css.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map(([, selector, body]) => [selector.trim(), body]);

const PALETTE = {
  "--paper-rgb": "245, 230, 211",
  "--paper-ground": "#d7b78d",
  "--ink": "#1e1614",
  "--walnut-dark": "#5c4033",
  "--walnut-dark-rgb": "92, 64, 51",
  "--walnut": "#8b7355",
  "--walnut-rgb": "139, 115, 85",
  "--sage-rgb": "139, 168, 112",
  "--olive-rgb": "107, 142, 35",
  "--leaf-dark": "#3c5c1a",
  "--olive-ink": "#2c3e10",
  "--cream": "#fff8dc",
  "--cream-rgb": "255, 248, 220",
  "--vine": "#5a7a6a",
  "--led-low": "#8ba870",
  "--led-mid": "#6b8e4e",
  "--led-high": "#c9a27b",
  "--bar-fill": "#dad6ba",
  "--btn-fill": "#b9c08d",
  "--btn-hover": "#a2b26e",
  "--nav-fill": "#aeb97e",
  "--nav-hover": "#97ab5f",
  "--name-fill": "#ece7cb",
  "--name-hover": "#f8f1d5",
  "--gear-fill": "#cccc9e",
  "--gear-hover": "#b0ba7b",
  "--gear-open": "#a2b169",
  "--toggle-off": "#d5d3b5",
  "--toggle-on": "#a2b169",
  "--chip": "rgba(var(--paper-rgb), 0.8)",
  "--clear": "transparent",
  "--font-serif": '"EB Garamond", "Georgia", "Times New Roman", "PingFang SC", "Microsoft YaHei", serif',
};

test("every colour is named once, on :root", () => {
  const root = rules(style).filter(([selector]) => selector === ":root");
  assert.equal(root.length, 1);
  const declared = Object.fromEntries(
    [...root[0][1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map(([, name, value]) => [name, value.trim().toLowerCase()]),
  );
  assert.deepEqual(declared, Object.fromEntries(Object.entries(PALETTE).map(([k, v]) => [k, v.toLowerCase()])));
});

test("no colour literal outside :root but the shadows' black", () => {
  const literal =
    /#[0-9a-f]{3,8}\b|\b(rgba?|hsla?)\((?!\s*var\()|(?<![\w-])(black|white|red|green|blue|gray|grey|silver|beige|ivory|olive|maroon|navy|teal|transparent)(?![\w-])/gi;
  const offenders = [];
  for (const [selector, body] of rules(style)) {
    if (selector === ":root") continue;
    for (const declaration of body.split(";")) {
      const [property, value = ""] = declaration.split(/:(.*)/s);
      const checked = /^\s*box-shadow\s*$/.test(property) ? value.replace(/rgba\(0, 0, 0, 0?\.\d+\)/g, "") : value;
      for (const match of checked.matchAll(literal)) offenders.push(`${selector}: ${declaration.trim()} (${match[0]})`);
    }
  }
  assert.deepEqual(offenders, []);
});

test("three faces of one family, from the plug-in only, shown without a fallback flash", () => {
  const faces = rules(fontSheet)
    .filter(([selector]) => selector === "@font-face")
    .map(([, body]) => body);
  const describe = (body) => {
    const get = (name) => body.match(new RegExp(`${name}\\s*:\\s*([^;]+);`))?.[1].trim();
    return [get("font-family"), get("src"), get("font-weight"), get("font-style"), get("font-display")];
  };
  assert.deepEqual(faces.map(describe), [
    ['"EB Garamond"', 'url("../fonts/EBGaramond-Regular.woff2") format("woff2")', "400", "normal", "block"],
    ['"EB Garamond"', 'url("../fonts/EBGaramond-Italic.woff2") format("woff2")', "400", "italic", "block"],
    ['"EB Garamond"', 'url("../fonts/EBGaramond-Bold.woff2") format("woff2")', "700", "normal", "block"],
  ]);
  assert.doesNotMatch(fontSheet, /local\(|unicode-range/);
  // The family is declared before any rule of the page uses it.
  assert.ok(html.indexOf('href="css/eb-garamond.css"') < html.indexOf("<style>"));
});
