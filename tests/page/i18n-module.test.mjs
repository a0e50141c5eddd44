// The text tables and the hover-help lookup, loaded as a plain module.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import "./support/page-modules.mjs";
import { goldenText, productTexts, readGolden } from "./support/texts.mjs";

const texts = JSON.parse(await readFile(new URL("./fixtures/texts.json", import.meta.url), "utf8"));

// Loading must have no effect: the page controller imports it, and anything it
// ran could stop the controller. Watch the console while it loads.
const logged = [];
const originals = {};
for (const level of ["log", "info", "warn", "error"]) {
  originals[level] = console[level];
  console[level] = (...args) => logged.push([level, ...args]);
}
const i18n = await import("../../ui/js/i18n.js");
Object.assign(console, originals);

function capturingWarnings(run) {
  const warnings = [];
  const original = console.warn;
  console.warn = (...args) => warnings.push(args.join(" "));
  try {
    return [run(), warnings];
  } finally {
    console.warn = original;
  }
}

test("loading the module runs nothing", () => {
  assert.deepEqual(logged, []);
  assert.deepEqual(Object.keys(i18n).sort(), [
    "I18N",
    "I18N_EXEMPT",
    "LABELS",
    "LANGUAGES",
    "TIP_BINDINGS",
    "fillPlaceholders",
    "tr",
  ]);
});

// The other files take their expected texts from the golden copy: it must be
// what the product says, changed only on purpose.
test("fixtures/texts.json is the golden copy of ui/js/i18n.js", async () => {
  const golden = await readGolden();
  const product = goldenText(await productTexts());
  assert.ok(
    golden === product,
    "ui/js/i18n.js and tests/page/fixtures/texts.json differ. If the texts changed on purpose, regenerate the " +
      "golden file (cd tests/page && node update-texts.mjs), review its diff and commit it; if not, the product's " +
      "texts changed by mistake.",
  );
});

test("every text of both tables, in all three languages, exactly", () => {
  assert.deepEqual(i18n.LANGUAGES, ["en", "fr", "zh-Hans"]);
  const labels = Object.fromEntries(
    Object.entries(i18n.LABELS).map(([key, byLang]) => [
      key,
      Object.fromEntries(Object.entries(byLang).map(([lang, { t }]) => [lang, t])),
    ]),
  );
  assert.deepEqual(labels, texts.LABELS);
  assert.deepEqual(JSON.parse(JSON.stringify(i18n.I18N)), texts.I18N);
  for (const table of [i18n.LABELS, i18n.I18N])
    for (const [key, byLang] of Object.entries(table)) assert.deepEqual(Object.keys(byLang), i18n.LANGUAGES, key);
});

test("the tables cannot be changed at run time", () => {
  for (const table of [i18n.LANGUAGES, i18n.LABELS, i18n.I18N, i18n.TIP_BINDINGS, i18n.I18N_EXEMPT])
    assert.ok(Object.isFrozen(table));
  assert.ok(Object.isFrozen(i18n.LABELS["label.time"].fr));
  assert.throws(() => {
    "use strict";
    i18n.I18N["tip.mod"].en.t = "changed";
  }, TypeError);
});

test("hover-help anchors and the exempt texts", () => {
  assert.deepEqual(
    i18n.TIP_BINDINGS.map((row) => [row.selector, row.key, row.wrapper, row.vars]),
    texts.TIP_BINDINGS.map(([id, key]) => ["#" + id, key, undefined, undefined]),
  );
  assert.deepEqual(
    i18n.I18N_EXEMPT.map((row) => [row.text, typeof row.reason, row.scope]),
    ["CALVENOR DIGITAL DELAY", "Default", "Calvenor Audio", "English", "Français"].map((t) => [t, "string", undefined]),
  );
});

test("French bodies keep their typography", () => {
  const body = i18n.tr("tip.feedback", "fr").b;
  assert.ok(body.startsWith("Réinjection\u00a0: "));
  assert.ok(body.endsWith("0 à 100\u00a0%."));
  assert.ok(i18n.tr("tip.spread", "fr").b.includes("jusqu\u2019à 15\u00a0ms"));
});

test("tr: lookups, fallbacks and placeholders", () => {
  const [cases, warnings] = capturingWarnings(() => [
    [i18n.tr("tip.mod", "zh-Hans").t, "调制"],
    [i18n.tr("tip.mod", "de").t, "MOD"],
    [i18n.tr("js.save", "fr").t, "Enregistrer"],
    [i18n.tr("js.save", "fr").b, ""],
    // visible captions are not hover-help entries
    [JSON.stringify(i18n.tr("label.time", "fr")), JSON.stringify({ t: "label.time", b: "" })],
    [JSON.stringify(i18n.tr("tip.nothing", "en")), JSON.stringify({ t: "tip.nothing", b: "" })],
  ]);
  for (const [actual, expected] of cases) assert.equal(actual, expected);
  assert.deepEqual(warnings, ["i18n: missing key label.time", "i18n: missing key tip.nothing"]);
});

test("fillPlaceholders: values, nested keys, unknown names", () => {
  const tables = [i18n.LABELS, i18n.I18N];
  const fill = (text, vars, lang = "fr") => i18n.fillPlaceholders(text, vars, lang, tables);
  const rows = [
    ["{a} et {b}", { a: 3, b: "x" }, "3 et x"],
    ["{a}", { a: "label.time" }, "DURÉE"],
    ["{a}", { a: "js.cancel" }, "Annuler"],
    ["{a} {missing}", { a: "label.mod" }, "MOD {missing}"],
    ["{a}", { a: null }, "null"],
    ["{toString}", {}, "{toString}"],
    ["{a}", undefined, "{a}"],
  ];
  for (const [text, vars, expected] of rows) assert.equal(fill(text, vars), expected, text);
  // a nested key falls back to English when its language is unknown
  assert.equal(i18n.fillPlaceholders("{a}", { a: "label.time" }, "de", tables), "TIME");
  // tr fills the body too, and nested keys come from the hover-help table only
  const tip = { ...i18n.I18N };
  assert.equal(i18n.fillPlaceholders("{k}", { k: "label.time" }, "fr", [tip]), "label.time");
});
