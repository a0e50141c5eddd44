// Texts and languages on the running page, in each engine.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { forEachEngine, consoleLines } from "./support/panel.mjs";
import { sleep, waitFor } from "./support/wait.mjs";

const texts = JSON.parse(await readFile(new URL("./fixtures/texts.json", import.meta.url), "utf8"));
const textOf = (key, lang) => texts.LABELS[key]?.[lang] ?? texts.I18N[key][lang].t;

// Everything a language writes into the page.
function pageTexts(page) {
  return page.evaluate(() => ({
    lang: document.documentElement.getAttribute("lang"),
    select: document.getElementById("lang-select").value,
    labels: [...document.querySelectorAll("[data-i18n]")].map((el) => ({
      key: el.getAttribute("data-i18n"),
      text: el.textContent,
      label: el.getAttribute("data-label"),
    })),
    arias: [...document.querySelectorAll("[data-i18n-aria]")].map((el) => [
      el.getAttribute("data-i18n-aria"),
      el.getAttribute("aria-label"),
    ]),
    tips: [...document.querySelectorAll("[data-tip-title]")].map((el) => [
      el.id,
      el.getAttribute("data-tip-title"),
      el.getAttribute("data-tip"),
    ]),
    fixed: [
      document.querySelector(".title").textContent,
      document.getElementById("presetName").textContent,
      document.getElementById("time-value").textContent,
      document.getElementById("feedback-value").textContent,
      [...document.querySelectorAll("#lang-select option")].map((o) => o.textContent).join("|"),
      document.querySelector(".footer-brand span").textContent,
      document.getElementById("prevPreset").textContent + document.getElementById("nextPreset").textContent,
      document.getElementById("gear-btn").textContent,
    ],
  }));
}

const FIXED = [
  "CALVENOR DIGITAL DELAY",
  "Default",
  "500 ms",
  "30%",
  "English|Français|简体中文",
  "Calvenor Audio",
  "<>",
  "\u2699",
];

function assertWholePageIn(shown, lang) {
  assert.equal(shown.lang, lang);
  assert.equal(shown.select, lang);
  assert.equal(shown.labels.length, 14);
  for (const { key, text, label } of shown.labels) {
    assert.equal(text, textOf(key, lang), `${lang} ${key}`);
    assert.equal(label, text, `${lang} ${key} data-label`);
  }
  assert.deepEqual(
    shown.arias.map(([key]) => key),
    [
      "aria.prevPreset",
      "aria.presetList",
      "aria.nextPreset",
      "aria.loadPreset",
      "aria.savePreset",
      "aria.settings",
      "aria.settings",
      "aria.langSelect",
      "aria.helpToggle",
    ],
  );
  for (const [key, aria] of shown.arias) assert.equal(aria, textOf(key, lang), `${lang} ${key}`);
  assert.deepEqual(
    shown.tips,
    texts.TIP_BINDINGS.map(([id, key]) => [id, texts.I18N[key][lang].t, texts.I18N[key][lang].b]),
  );
  assert.deepEqual(shown.fixed, FIXED);
}

async function chooseInSelect(page, code) {
  await page.evaluate((value) => {
    const select = document.getElementById("lang-select");
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  }, code);
}

const calls = (page, name) =>
  page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n).map((c) => c.params), name);

forEachEngine((ctx) => {
  test("English is painted first, then the stored language", async () => {
    const prelude = `
      window.__langHistory = [];
      new MutationObserver(() => window.__langHistory.push(document.documentElement.getAttribute("lang")))
        .observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });`;
    const page = await ctx.open({ prelude, functions: { getUiLanguage: { result: "fr", delayMs: 200 } } });
    await waitFor(page, () => document.documentElement.lang === "fr", { what: "French" });
    assert.deepEqual(await page.evaluate(() => window.__langHistory), ["en", "fr"]);
    assertWholePageIn(await pageTexts(page), "fr");
    assert.deepEqual(await calls(page, "getUiLanguage"), [[]]);
    assert.deepEqual(await calls(page, "setUiLanguage"), [], "reading the stored language writes nothing back");
  });

  test("the stored language: supported codes, anything else stays English", async () => {
    const cases = [
      [{ result: "zh-Hans" }, "zh-Hans", []],
      [{ result: "de" }, "en", []],
      [{ result: "" }, "en", []],
      [{ result: null }, "en", []],
      [{ result: "FR" }, "en", []],
      [{ never: true }, "en", []],
      [{ throws: "bridge closed" }, "en", ["warn: Could not read language preference: Error: bridge closed"]],
    ];
    for (const [answer, lang, warnings] of cases) {
      const page = await ctx.open({ functions: { getUiLanguage: answer } });
      await waitFor(page, () => window.__fake.calls.some((c) => c.name === "getUiLanguage"), {
        what: "the language request",
      });
      // An answer is waited for; a call never answered gets 100 ms to change nothing.
      if (answer.never) await sleep(100);
      else
        await waitFor(
          page,
          () => window.__fake.calls.some((c) => c.name === "getUiLanguage" && (c.answered || c.threw)),
          { what: "the answer" },
        );
      const what = JSON.stringify(answer);
      const shown = await pageTexts(page);
      assert.equal(shown.lang, lang, what);
      assertWholePageIn(shown, lang);
      const lines = (await consoleLines(page)).filter((l) => !l.startsWith("log:"));
      assert.deepEqual(lines, warnings, what);
      assert.deepEqual(await page.evaluate(() => window.__fake.errors), [], what);
    }
  });

  test("choosing in the select switches at once and stores the choice", async () => {
    const page = await ctx.open();
    await waitFor(page, () => window.__fake.calls.some((c) => c.name === "getUiLanguage"));
    await page.evaluate(() => window.__setLabel(document.getElementById("sync"), "label.off"));
    await chooseInSelect(page, "fr");
    let shown = await pageTexts(page);
    assertWholePageIn(shown, "fr");
    assert.equal(shown.labels.find((l) => l.key === "label.off").text, "ARRÊT");
    assert.equal(shown.labels.find((l) => l.key === "ui.on").text, "Marche");
    await chooseInSelect(page, "zh-Hans");
    assertWholePageIn(await pageTexts(page), "zh-Hans");
    await chooseInSelect(page, "en");
    assertWholePageIn(await pageTexts(page), "en");
    await waitFor(page, () => window.__fake.calls.filter((c) => c.name === "setUiLanguage").length === 3);
    assert.deepEqual(await calls(page, "setUiLanguage"), [["fr"], ["zh-Hans"], ["en"]]);
  });

  test("a failure to store the language is ignored and the choice stays", async () => {
    const page = await ctx.open({ functions: { setUiLanguage: { throws: "cannot store" } } });
    await chooseInSelect(page, "zh-Hans");
    await waitFor(page, () => window.__fake.calls.some((c) => c.name === "setUiLanguage" && c.threw), {
      what: "the store that throws",
    });
    await sleep(100); // no error follows within 100 ms
    assertWholePageIn(await pageTexts(page), "zh-Hans");
    assert.deepEqual(await page.evaluate(() => window.__fake.errors), []);
  });

  test("without the native language functions the choice lasts for the session only", async () => {
    // JUCE's binding throws when the bridge lists no functions at all.
    const prelude = "delete window.__JUCE__.initialisationData.__juce__functions;";
    const page = await ctx.open({ prelude });
    const lines = await consoleLines(page);
    assert.ok(
      lines.some((l) => l.startsWith("warn: Language preference not available, session-only: TypeError")),
      lines.join("\n"),
    );
    assertWholePageIn(await pageTexts(page), "en");
    await chooseInSelect(page, "fr");
    assertWholePageIn(await pageTexts(page), "fr");
    await sleep(100); // no native call within 100 ms
    assert.deepEqual(await page.evaluate(() => window.__fake.calls.map((c) => c.name)), []);
    assert.equal(await page.evaluate(() => document.getElementById("versionLabel").textContent), "");
    assert.deepEqual(await page.evaluate(() => window.__fake.errors), []);
  });

  test("setLabel: retranslated on switching, values, bad values, missing keys as plain text", async () => {
    const page = await ctx.open();
    const result = await page.evaluate(() => {
      const face = document.getElementById("sync");
      const out = {};
      window.__setLabel(face, "label.on");
      out.on = [face.textContent, face.getAttribute("data-label")];
      window.__setLanguage("fr");
      out.onFr = face.textContent;
      window.__setLabel(face, "label.off", { n: 2 });
      out.vars = face.getAttribute("data-i18n-vars");
      window.__setLabel(face, "label.off");
      out.varsGone = face.hasAttribute("data-i18n-vars");
      face.setAttribute("data-i18n-vars", "{not json");
      window.__reapplyI18n();
      out.badVars = face.textContent;
      face.removeAttribute("data-i18n-vars");
      window.__setLabel(face, "<b>label.nothing</b>");
      out.missing = [face.textContent, face.children.length];
      window.__setLabel(null, "label.on");
      window.__setLanguage("de");
      out.fallback = [document.documentElement.lang, document.getElementById("loadPreset").textContent];
      return out;
    });
    assert.deepEqual(result, {
      on: ["ON", "ON"],
      onFr: "MARCHE",
      vars: '{"n":2}',
      varsGone: false,
      badVars: "ARRÊT",
      missing: ["<b>label.nothing</b>", 0],
      fallback: ["en", "Load"],
    });
    const warnings = (await consoleLines(page)).filter((l) => l.startsWith("warn:"));
    assert.deepEqual(warnings, [
      "warn: i18n: bad vars on label.off",
      "warn: i18n: missing label key <b>label.nothing</b>",
      "warn: i18n: missing label key <b>label.nothing</b>",
    ]);
  });

  test("a missing hover-help anchor is skipped with a warning, the others are written", async () => {
    const page = await ctx.open();
    const tips = await page.evaluate(() => {
      document.getElementById("gear-btn").remove();
      window.__setLanguage("fr");
      return [...document.querySelectorAll("[data-tip-title]")].map((el) => [el.id, el.getAttribute("data-tip-title")]);
    });
    assert.deepEqual(
      tips.map(([id]) => id),
      texts.TIP_BINDINGS.map(([id]) => id).filter((id) => id !== "gear-btn"),
    );
    assert.ok(tips.every(([id, title]) => title === texts.I18N[texts.TIP_BINDINGS.find(([i]) => i === id)[1]].fr.t));
    const warnings = (await consoleLines(page)).filter((l) => l.startsWith("warn:"));
    assert.deepEqual(warnings, ["warn: i18n: tip target not found: #gear-btn"]);
  });

  test("start order: the controller asks for the language before the page is set up, a text failure spares the rest", async () => {
    const page = await ctx.open();
    await waitFor(page, () => window.__fake.calls.some((c) => c.name === "getPluginVersion"));
    const names = await page.evaluate(() => window.__fake.calls.map((c) => c.name));
    assert.ok(names.indexOf("getUiLanguage") < names.indexOf("getPluginVersion"), names.join(","));
    assert.deepEqual(
      await page.evaluate(() => ["__setLanguage", "__setLabel", "__reapplyI18n"].map((n) => typeof window[n])),
      ["function", "function", "function"],
    );

    // Make the text start throw after English is painted: the guard logs it and the page goes on.
    const prelude = `
      const add = HTMLSelectElement.prototype.addEventListener;
      HTMLSelectElement.prototype.addEventListener = function (type, ...rest) {
        if (type === "change") throw new Error("no listeners today");
        return add.call(this, type, ...rest);
      };`;
    const broken = await ctx.open({ prelude });
    await waitFor(broken, () => document.getElementById("versionLabel").textContent === "v1.9.1", {
      what: "the version",
    });
    const errors = (await consoleLines(broken)).filter((l) => l.startsWith("error:"));
    assert.deepEqual(errors, ["error: i18n init failed: Error: no listeners today"]);
    assertWholePageIn(await pageTexts(broken), "en");
    assert.equal(await broken.evaluate(() => document.querySelectorAll(".led-segment").length), 14);
  });

  test("the version label: shown with a v, empty when the answer is unusable", async () => {
    const cases = [
      [{ result: "1.9.1" }, "v1.9.1", "V1.9.1"],
      [{ result: "" }, "", ""],
      [{ result: 191 }, "", ""],
      [{ never: true }, "", ""],
      [{ throws: "no version" }, "", ""],
    ];
    for (const [answer, text, shown] of cases) {
      const page = await ctx.open({ functions: { getPluginVersion: answer } });
      await waitFor(page, () => window.__fake.calls.some((c) => c.name === "getPluginVersion"));
      // An answer is waited for; a call never answered gets 100 ms to change nothing.
      if (answer.never) await sleep(100);
      else
        await waitFor(
          page,
          () => window.__fake.calls.some((c) => c.name === "getPluginVersion" && (c.answered || c.threw)),
          { what: "the answer" },
        );
      const label = await page.evaluate(() => {
        const el = document.getElementById("versionLabel");
        return [el.textContent, el.innerText];
      });
      assert.deepEqual(label, [text, shown], JSON.stringify(answer));
      const lines = (await consoleLines(page)).filter((l) => l.startsWith("warn:") || l.startsWith("error:"));
      assert.deepEqual(lines, [], JSON.stringify(answer));
    }
  });
});
