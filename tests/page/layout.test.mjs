// The panel's document, geometry, stacking and native-panel rules, in each engine.
import { test } from "node:test";
import assert from "node:assert/strict";
import { forEachEngine, rectsOf, LANGUAGE_CODES } from "./support/panel.mjs";
import { waitFor } from "./support/wait.mjs";
import { artifactPath } from "./support/engines.mjs";

const KNOBS = ["time", "feedback", "spread", "mod", "wet", "dry"];

// Where each region and cell stands: [selector, x, y, width, height]; null = not fixed.
const REGIONS = [
  [".container", 0, 0, 700, 196],
  [".paper-background", 0, 0, 700, 196],
  [".butterfly-overlay", -50, -520, 800, 1280],
  [".header", 16, 8, 610, 26],
  [".controls-row", 20, 50, 615, 130],
  [".led-meter-container", 629, 25, 50, 155],
  ["#led-meter", 645, null, 18, 140],
  ["#sync-container", 30, 54, null, null],
  ["#sync", null, null, 64, 24],
  ...KNOBS.map((name, i) => [`#${name}-container`, 115 + 80 * i, 54, 60, null]),
  ...KNOBS.map((name, i) => [`#${name}-container .knob-visual`, 115 + 80 * i, null, 60, 60]),
  ["#loadPreset", null, null, 74, null],
  ["#savePreset", null, null, 74, null],
  ["#prevPreset", null, null, 20, 20],
  ["#nextPreset", null, null, 20, 20],
  ["#gear-btn", 6, 170, 20, 20],
];

function near(actual, expected, what) {
  if (expected === null) return;
  assert.ok(Math.abs(actual - expected) <= 0.5, `${what}: ${actual} is not ${expected}`);
}

// Every element of the frame, keyed by a stable path, with its rectangle.
function allRects(page) {
  return page.evaluate(() => {
    const out = {};
    const walk = (element, path) => {
      const r = element.getBoundingClientRect();
      out[path] = [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 100) / 100);
      [...element.children].forEach((child, i) => {
        const name =
          child.tagName.toLowerCase() +
          (child.id ? "#" + child.id : "") +
          (child.getAttribute("class") ? "." + child.getAttribute("class") : "");
        walk(child, `${path}>${name}[${i}]`);
      });
    };
    walk(document.querySelector(".container"), "frame");
    return out;
  });
}

async function showPopover(page) {
  await page.evaluate(() => {
    document.getElementById("settings-popover").hidden = false;
  });
}

forEachEngine((ctx) => {
  test("document structure the scripts rely on", async () => {
    const page = await ctx.open();
    await waitFor(page, () => document.getElementById("versionLabel").textContent !== "", { what: "the version" });
    // The markup as written, before any script drew on it.
    const markup = await page.evaluate(async (knobs) => {
      const text = await (await fetch("/index.html")).text();
      const parsed = new DOMParser().parseFromString(text, "text/html");
      return knobs.map((name) => {
        const vine = parsed.getElementById(`${name}-vine`);
        return [
          vine.getAttribute("stroke-dasharray"),
          vine.getAttribute("stroke-dashoffset"),
          parsed.getElementById(`${name}-value`).textContent,
        ];
      });
    }, KNOBS);
    assert.deepEqual(
      markup,
      KNOBS.map((_, i) => ["117.81 314.16", "117.81", ["500 ms", "30%", "0%", "0%", "30%", "100%"][i]]),
    );
    const doc = await page.evaluate((knobs) => {
      const attrs = (el) => (el ? Object.fromEntries([...el.attributes].map((a) => [a.name, a.value])) : null);
      const head = [...document.head.children].map((el) => el.tagName.toLowerCase() + (el.getAttribute("href") ?? ""));
      return {
        lang: document.documentElement.getAttribute("lang"),
        title: document.title,
        charset: document.characterSet,
        head: head.filter((entry) => entry.startsWith("link") || entry.startsWith("style")),
        bodyChildren: [...document.body.children]
          .filter((el) => !el.src?.includes("/__test__/"))
          .map(
            (el) =>
              el.tagName.toLowerCase() +
              (el.className ? "." + el.className : "") +
              (el.type ? ":" + el.type : "") +
              (el.getAttribute("src") ? "=" + el.getAttribute("src") : ""),
          ),
        frame: [...document.querySelector(".container").children].map((el) => el.id || el.className),
        presetBar: [...document.querySelector(".preset-bar").children].map(attrs),
        cells: [...document.querySelector(".controls-row").children].map((el) => el.id),
        syncCell: [...document.getElementById("sync-container").children].map(attrs),
        knob: [...document.querySelectorAll("#feedback-container, #feedback-container *")].map((el) => [
          el.tagName.toLowerCase(),
          attrs(el),
        ]),
        values: knobs.map((name) => document.getElementById(`${name}-value`).textContent),
        vines: knobs.map((name) => attrs(document.getElementById(`${name}-vine`))),
        meter: [...document.querySelector(".led-meter-container").children].map(attrs),
        segments: [...document.querySelectorAll("#led-meter > .led-segment")].map((el) => el.dataset.index),
        footer: [...document.querySelector(".footer-brand").children].map((el) => [el.textContent, el.id]),
        gear: attrs(document.getElementById("gear-btn")),
        gearText: document.getElementById("gear-btn").textContent,
        popover: attrs(document.getElementById("settings-popover")),
        rows: [...document.querySelectorAll("#settings-popover > *")].map(
          (el) => el.tagName.toLowerCase() + "." + el.className,
        ),
        options: [...document.querySelectorAll("#lang-select option")].map((o) => [o.value, o.textContent]),
        select: attrs(document.getElementById("lang-select")),
        tipsToggle: attrs(document.getElementById("tips-toggle")),
        tooltip: attrs(document.getElementById("tooltip")),
        tooltipText: document.getElementById("tooltip").textContent,
        titled: [...document.querySelectorAll("[title]")].map((el) => el.outerHTML),
        echoes: document.getElementById("butterfly-echoes") !== null,
      };
    }, KNOBS);

    assert.equal(doc.lang, "en");
    assert.equal(doc.title, "Calvenor Digital Delay");
    assert.equal(doc.charset, "UTF-8");
    assert.deepEqual(doc.head, ["linkcss/eb-garamond.css", "style"]);
    assert.deepEqual(doc.bodyChildren, ["div.container", "script:module=js/juce/index.js", "script:module"]);
    assert.deepEqual(doc.frame, [
      "paper-background",
      "butterfly-overlay",
      "butterfly-echoes",
      "header",
      "controls-row",
      "led-meter-container",
      "footer-brand",
      "settings-cluster",
      "tooltip",
    ]);
    assert.deepEqual(doc.presetBar, [
      {
        id: "prevPreset",
        class: "preset-nav-btn",
        "data-i18n-aria": "aria.prevPreset",
        "aria-label": "Previous preset",
      },
      {
        id: "presetName",
        class: "preset-name",
        "data-i18n-aria": "aria.presetList",
        "aria-label": "Click to see all presets",
      },
      { id: "nextPreset", class: "preset-nav-btn", "data-i18n-aria": "aria.nextPreset", "aria-label": "Next preset" },
      {
        id: "loadPreset",
        class: "preset-action-btn",
        "data-i18n": "label.load",
        "data-label": "Load",
        "data-i18n-aria": "aria.loadPreset",
        "aria-label": "Load preset from file",
      },
      {
        id: "savePreset",
        class: "preset-action-btn",
        "data-i18n": "label.save",
        "data-label": "Save",
        "data-i18n-aria": "aria.savePreset",
        "aria-label": "Save current settings",
      },
      { id: "presetDropdown", class: "preset-dropdown" },
    ]);
    assert.deepEqual(doc.cells, ["sync-container", ...KNOBS.map((n) => `${n}-container`)]);
    assert.deepEqual(doc.syncCell, [
      { class: "toggle-label", "data-i18n": "label.sync", "data-label": "SYNC" },
      { id: "sync", class: "toggle", "data-i18n": "label.off", "data-label": "OFF" },
    ]);
    assert.deepEqual(
      doc.knob.map(([tag, a]) => [tag, a.id ?? null, a.class ?? null]),
      [
        ["div", "feedback-container", "knob-container"],
        ["div", null, "knob-label"],
        ["div", "feedback-knob", "knob"],
        ["div", null, "knob-visual"],
        ["svg", null, null],
        ["circle", null, "knob-track"],
        ["circle", "feedback-vine", "knob-vine"],
        ["span", "feedback-value", "knob-value"],
      ],
    );
    assert.equal(doc.knob[4][1].viewBox, "0 0 60 60");
    assert.deepEqual(doc.values, ["500 ms", "30%", "0%", "0%", "30%", "100%"]);
    for (const vine of doc.vines) {
      assert.equal(vine["stroke-dasharray"], "117.81 314.16");
      assert.deepEqual([vine.cx, vine.cy, vine.r], ["30", "30", "25"]);
    }
    assert.deepEqual(doc.meter, [
      { class: "led-meter-label", "data-i18n": "label.out", "data-label": "OUT" },
      { id: "led-meter", class: "led-meter" },
    ]);
    assert.deepEqual(doc.segments, ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"]);
    assert.deepEqual(doc.footer, [
      ["Calvenor Audio", ""],
      ["v1.9.1", "versionLabel"],
    ]);
    assert.deepEqual(doc.gear, {
      id: "gear-btn",
      class: "gear-btn",
      type: "button",
      "aria-haspopup": "dialog",
      "aria-expanded": "false",
      "data-i18n-aria": "aria.settings",
      "aria-label": "Settings",
      "data-tip-always": "",
      "data-tip-title": "Settings",
      "data-tip": doc.gear["data-tip"],
    });
    assert.equal(doc.gearText, "\u2699");
    assert.deepEqual(doc.popover, {
      id: "settings-popover",
      class: "settings-popover",
      role: "dialog",
      "data-i18n-aria": "aria.settings",
      "aria-label": "Settings",
      hidden: "",
    });
    assert.deepEqual(doc.rows, ["label.settings-row", "div.settings-row"]);
    assert.deepEqual(doc.options, [
      ["en", "English"],
      ["fr", "Français"],
      ["zh-Hans", "简体中文"],
    ]);
    assert.equal(doc.select["aria-label"], "Interface language");
    assert.equal(doc.select["data-i18n-aria"], "aria.langSelect");
    assert.deepEqual(
      [
        doc.tipsToggle.type,
        doc.tipsToggle["aria-pressed"],
        doc.tipsToggle["data-i18n"],
        doc.tipsToggle["data-tip-always"],
      ],
      ["button", "true", "ui.on", ""],
    );
    assert.deepEqual(doc.tooltip, { id: "tooltip", class: "tooltip", role: "tooltip", "aria-hidden": "true" });
    assert.equal(doc.tooltipText, "");
    assert.deepEqual(doc.titled, [], "no element may carry a title attribute");
    assert.ok(doc.echoes);
  });

  test("regions and cells stand where they belong, in every language", async () => {
    const page = await ctx.open();
    for (const lang of LANGUAGE_CODES) {
      await page.evaluate((code) => window.__setLanguage(code), lang);
      const rects = await rectsOf(
        page,
        REGIONS.map(([selector]) => selector),
      );
      for (const [selector, x, y, w, h] of REGIONS) {
        const r = rects[selector];
        assert.ok(r, `${selector} exists`);
        near(r.x, x, `${lang} ${selector} x`);
        near(r.y, y, `${lang} ${selector} y`);
        near(r.w, w, `${lang} ${selector} width`);
        near(r.h, h, `${lang} ${selector} height`);
      }
      const extra = await rectsOf(page, [".preset-bar", ".footer-brand", ".settings-cluster", ".title"]);
      near(extra[".preset-bar"].x + extra[".preset-bar"].w, 626, `${lang} preset bar flush right`);
      near(extra[".footer-brand"].y + extra[".footer-brand"].h, 190, `${lang} footer bottom`);
      near(extra[".footer-brand"].x + extra[".footer-brand"].w / 2, 350, `${lang} footer centred`);
      near(extra[".settings-cluster"].x, 6, `${lang} cluster left`);
      near(extra[".settings-cluster"].y + extra[".settings-cluster"].h, 190, `${lang} cluster bottom`);
      near(extra[".title"].x, 16, `${lang} title at the left`);
    }
  });

  test("typography: one family, sizes, spacing, case, pinned line heights and colours", async () => {
    const page = await ctx.open();
    await showPopover(page);
    const INK = "rgb(30, 22, 20)";
    const OLIVE_INK = "rgb(44, 62, 16)";
    // [selector, font size, letter spacing, transform, weight, line height, colour]; null = not fixed here.
    const rows = [
      [".title", "17px", "2.5px", "none", "400", null, INK],
      [".preset-nav-btn", "14px", null, null, "700", null, OLIVE_INK],
      [".preset-name", "13px", null, null, "400", null, INK],
      [".preset-action-btn", "11px", "0.5px", "uppercase", null, 11 * 1.1111, OLIVE_INK],
      [".knob-label", "12px", "0.8px", "uppercase", null, 12 * 1.1111, INK],
      [".toggle-label", "12px", "0.8px", "uppercase", null, 12 * 1.1111, INK],
      [".led-meter-label", "12px", "0.8px", "uppercase", null, 12 * 1.1111, INK],
      [".knob-value", "14px", null, null, null, null, INK],
      [".toggle", "11px", "0.8px", "none", null, null, INK],
      [".footer-brand", "11px", "1.5px", "uppercase", null, null, INK],
      [".footer-brand .version", "10px", "1px", "uppercase", null, null, INK],
      [".gear-btn", "13px", null, null, null, 13, OLIVE_INK],
      [".settings-label", "11px", "0.8px", "uppercase", null, 11 * 1.1111, INK],
      [".settings-select", "11px", null, null, null, 11 * 1.2, INK],
      [".settings-toggle", "11px", null, null, null, 11 * 1.2, "rgb(255, 248, 220)"],
      [".tooltip", "12px", null, null, null, 12 * 1.4, INK],
    ];
    const computed = await page.evaluate(
      (selectors) =>
        selectors.map((selector) => {
          const s = getComputedStyle(document.querySelector(selector));
          return [
            s.fontSize,
            s.letterSpacing,
            s.textTransform,
            s.fontWeight,
            parseFloat(s.lineHeight),
            s.color,
            s.fontFamily,
            s.whiteSpace,
          ];
        }),
      rows.map(([selector]) => selector),
    );
    rows.forEach(([selector, size, spacing, transform, weight, lineHeight, colour], i) => {
      const [cSize, cSpacing, cTransform, cWeight, cLine, cColour, family] = computed[i];
      assert.equal(cSize, size, `${selector} size`);
      if (spacing) assert.equal(cSpacing, spacing, `${selector} letter spacing`);
      if (transform) assert.equal(cTransform, transform, `${selector} case`);
      if (weight) assert.equal(cWeight, weight, `${selector} weight`);
      if (lineHeight) assert.ok(Math.abs(cLine - lineHeight) < 0.01, `${selector} line height ${cLine}`);
      assert.equal(cColour, colour, `${selector} colour`);
      assert.match(family, /^"?EB Garamond"?, "?Georgia"?/, `${selector} family`);
    });
    for (const selector of [".title", ".knob-label", ".settings-label", ".preset-name"])
      assert.equal(computed[rows.findIndex(([s]) => s === selector)][7], "nowrap", `${selector} never wraps`);
  });

  test("a change of language moves nothing but the captions' own boxes", async () => {
    const page = await ctx.open();
    await showPopover(page);
    const captions = await page.evaluate(() => {
      const selectors = [".knob-label", ".toggle-label", ".led-meter-label", ".settings-label"];
      const mark = (el, i) => el.setAttribute("data-caption", String(i));
      document.querySelectorAll(selectors.join(",")).forEach(mark);
      return document.querySelectorAll("[data-caption]").length;
    });
    assert.equal(captions, 10);
    const snapshot = async () => {
      const all = await allRects(page);
      const caps = await page.evaluate(() =>
        [...document.querySelectorAll("[data-caption]")].map((el) => {
          const r = el.getBoundingClientRect();
          return {
            centre: Math.round((r.left + r.width / 2) * 100) / 100,
            left: r.left,
            top: r.top,
            h: r.height,
            cls: el.className,
          };
        }),
      );
      const toggle = await rectsOf(page, ["#tips-toggle"]);
      return { all, caps, toggle: toggle["#tips-toggle"] };
    };
    await page.evaluate(() => window.__setLanguage("en"));
    const english = await snapshot();
    for (const lang of ["fr", "zh-Hans"]) {
      await page.evaluate((code) => window.__setLanguage(code), lang);
      const other = await snapshot();
      for (const [path, rect] of Object.entries(english.all)) {
        const own = other.all[path];
        // Captions and the hover-help switch may change their own box only.
        if (/(knob-label|toggle-label|led-meter-label|settings-label)/.test(path)) continue;
        if (path.includes("#tips-toggle")) continue;
        assert.deepEqual(own, rect, `${lang}: ${path} moved`);
      }
      english.caps.forEach((cap, i) => {
        const now = other.caps[i];
        near(now.top, cap.top, `${lang} ${cap.cls} ${i} top`);
        near(now.h, cap.h, `${lang} ${cap.cls} ${i} line height`);
        if (cap.cls === "settings-label") near(now.left, cap.left, `${lang} settings caption starts at the row`);
        else near(now.centre, cap.centre, `${lang} ${cap.cls} ${i} stays centred`);
      });
      const t = other.toggle;
      near(t.x + t.w, english.toggle.x + english.toggle.w, `${lang} hover-help switch keeps its right edge`);
      near(t.h, english.toggle.h, `${lang} hover-help switch height`);
      assert.ok(t.w >= 48);
    }
  });

  test("a long preset name is cut with an ellipsis and the bar stays put", async () => {
    const page = await ctx.open();
    const BUTTONS = ["#prevPreset", "#nextPreset", "#loadPreset", "#savePreset"];
    const before = await rectsOf(page, [".preset-bar", ...BUTTONS]);
    const name = await page.evaluate(() => {
      const el = document.getElementById("presetName");
      el.textContent = "An Extraordinarily Long Preset Name That Never Ends";
      const style = getComputedStyle(el);
      return {
        w: el.getBoundingClientRect().width,
        scroll: el.scrollWidth,
        client: el.clientWidth,
        overflow: style.textOverflow,
        wrap: style.whiteSpace,
      };
    });
    assert.ok(name.w <= 120.01, `name box ${name.w} wider than 120`);
    assert.ok(name.scroll > name.client, "the text is cut");
    assert.equal(name.overflow, "ellipsis");
    assert.equal(name.wrap, "nowrap");
    const after = await rectsOf(page, [".preset-bar", ...BUTTONS]);
    near(after[".preset-bar"].x + after[".preset-bar"].w, 626, "bar right edge");
    for (const button of BUTTONS) near(after[button].w, before[button].w, `${button} keeps its width`);
    assert.ok(after[".preset-bar"].w - before[".preset-bar"].w <= 40.01, "the bar grew beyond the name's maximum");
    const short = await page.evaluate(() => {
      const el = document.getElementById("presetName");
      el.textContent = "A";
      return el.getBoundingClientRect().width;
    });
    near(short, 80, "short name keeps its minimum");
  });

  test("the meter's fourteen segments share its inside evenly, the first at the bottom", async () => {
    const page = await ctx.open();
    const segments = await page.evaluate(() =>
      [...document.querySelectorAll(".led-segment")].map((el) => {
        const r = el.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
      }),
    );
    const meter = (await rectsOf(page, ["#led-meter"]))["#led-meter"];
    const h = (140 - 2 - 8 - 13 * 2) / 14;
    segments.forEach(([x, y, w, height], i) => {
      near(x, meter.x + 5, `segment ${i} x`);
      near(w, 8, `segment ${i} width`);
      near(height, h, `segment ${i} height`);
      near(y, meter.y + meter.h - 5 - (i + 1) * h - i * 2, `segment ${i} y`);
    });
  });

  test("stacking and pointer events", async () => {
    const page = await ctx.open();
    const layers = await page.evaluate(() => {
      const style = (selector) => {
        const s = getComputedStyle(document.querySelector(selector));
        return [s.zIndex, s.pointerEvents];
      };
      const echo = document.createElement("div");
      echo.className = "butterfly-echo";
      document.getElementById("butterfly-echoes").appendChild(echo);
      return {
        container: getComputedStyle(document.querySelector(".container")).zIndex,
        rows: [
          ".paper-background",
          ".butterfly-overlay",
          ".butterfly-echo",
          ".header",
          ".controls-row",
          ".led-meter-container",
          ".footer-brand",
          ".settings-cluster",
          ".settings-popover",
          ".tooltip",
          ".preset-dropdown",
        ].map((s) => [s, ...style(s)]),
        echoesPositioned: getComputedStyle(document.getElementById("butterfly-echoes")).position,
        echo: (() => {
          const r = echo.getBoundingClientRect();
          return [r.left, r.width, r.height, getComputedStyle(echo).opacity];
        })(),
      };
    });
    assert.equal(layers.container, "auto", "the frame forms no stacking context");
    assert.deepEqual(layers.rows, [
      [".paper-background", "0", "none"],
      [".butterfly-overlay", "1", "none"],
      [".butterfly-echo", "1", "none"],
      [".header", "2", "auto"],
      [".controls-row", "2", "auto"],
      [".led-meter-container", "2", "auto"],
      [".footer-brand", "2", "none"],
      [".settings-cluster", "60", "auto"],
      [".settings-popover", "61", "auto"],
      [".tooltip", "70", "none"],
      [".preset-dropdown", "9999", "auto"],
    ]);
    assert.equal(layers.echoesPositioned, "static");
    assert.deepEqual(layers.echo, [-50, 800, 1280, "0"]);

    // Only panel elements take the pointer: the footer, the paper and the butterfly never do.
    const hits = await page.evaluate(() => {
      const at = (x, y) => {
        const el = document.elementFromPoint(x, y);
        return el.id || el.className;
      };
      return { footer: at(350, 184), paper: at(330, 40), knob: at(225, 100) };
    });
    assert.equal(hits.footer, "container");
    assert.equal(hits.paper, "container");
    assert.notEqual(hits.knob, "container");

    // An open list paints over the knobs and the meter; closed, the header is back at 2.
    const open = await page.evaluate(() => {
      const list = document.getElementById("presetDropdown");
      for (let i = 0; i < 12; ++i) {
        const item = document.createElement("div");
        item.className = "preset-dropdown-item";
        item.textContent = "Preset " + i;
        list.appendChild(item);
      }
      list.classList.add("show");
      const r = list.getBoundingClientRect();
      const under = document.elementFromPoint(r.left + 20, Math.min(r.bottom - 4, 120));
      const header = getComputedStyle(document.querySelector(".header")).zIndex;
      list.classList.remove("show");
      return {
        top: r.top,
        h: r.height,
        left: r.left,
        right: r.right,
        under: under.className,
        header,
        closed: getComputedStyle(document.querySelector(".header")).zIndex,
      };
    });
    const bar = (await rectsOf(page, [".preset-bar"]))[".preset-bar"];
    assert.equal(open.under, "preset-dropdown-item");
    assert.equal(open.header, "9999");
    assert.equal(open.closed, "2");
    assert.ok(open.h <= 150.01 && open.h >= 149.99, `list height ${open.h}`);
    assert.ok(Math.abs(open.top - (bar.y + bar.h + 4)) <= 2.01, `list opens 4px below the bar (${open.top})`);
    assert.ok(open.left >= bar.x && open.right <= bar.x + bar.w + 0.01);
  });

  test("the settings panel opens upward inside the frame, the tooltip floats above it", async () => {
    const page = await ctx.open();
    for (const lang of LANGUAGE_CODES) {
      await page.evaluate((code) => window.__setLanguage(code), lang);
      await showPopover(page);
      const r = await rectsOf(page, ["#settings-popover", "#gear-btn"]);
      const pop = r["#settings-popover"];
      near(pop.w, 196, `${lang} popover width`);
      near(pop.x, 6, `${lang} popover left`);
      near(pop.y + pop.h, r["#gear-btn"].y - 6, `${lang} popover bottom 6px above the gear`);
      assert.ok(pop.y >= 0 && pop.x + pop.w <= 700, `${lang} popover inside the frame`);
    }
    const tooltip = await page.evaluate(() => {
      const tip = document.getElementById("tooltip");
      const hidden = [getComputedStyle(tip).opacity, getComputedStyle(tip).visibility];
      tip.textContent = "x".repeat(400);
      tip.style.transition = "none";
      tip.classList.add("show");
      const shown = [
        getComputedStyle(tip).opacity,
        getComputedStyle(tip).visibility,
        getComputedStyle(tip).position,
        tip.getBoundingClientRect().width,
      ];
      const select = document.getElementById("lang-select").getBoundingClientRect();
      tip.style.left = select.left + "px";
      tip.style.top = select.top + "px";
      tip.textContent = "tip";
      const over = document.elementsFromPoint(select.left + 2, select.top + 2).map((el) => el.id || el.className);
      return { hidden, shown, over };
    });
    assert.deepEqual(tooltip.hidden, ["0", "hidden"]);
    assert.deepEqual(tooltip.shown.slice(0, 3), ["1", "visible", "fixed"]);
    assert.ok(tooltip.shown[3] <= 300.01);
    // It never takes the pointer, so the select below it still does.
    assert.equal(tooltip.over[0], "lang-select");
  });

  test("a right click shows no menu and no text can be selected", async () => {
    const page = await ctx.open();
    await page.evaluate(() => {
      window.__menuEvents = [];
      window.addEventListener("contextmenu", (event) => window.__menuEvents.push(event.defaultPrevented));
    });
    for (const [x, y] of [
      [100, 20],
      [350, 184],
      [220, 100],
      [660, 100],
    ])
      await page.mouse.contextClick(x, y);
    const menus = await page.evaluate(() => window.__menuEvents);
    assert.deepEqual(menus, [true, true, true, true]);

    await page.mouse.move(20, 20);
    await page.mouse.down();
    await page.mouse.move(600, 150);
    await page.mouse.up();
    const selection = await page.evaluate(() => ({
      text: String(window.getSelection()),
      body: getComputedStyle(document.body).userSelect ?? getComputedStyle(document.body).webkitUserSelect,
      cursor: getComputedStyle(document.body).cursor,
      overflow: getComputedStyle(document.body).overflow,
    }));
    assert.equal(selection.text, "");
    assert.equal(selection.body, "none");
    assert.equal(selection.cursor, "default");
    assert.equal(selection.overflow, "hidden");
  });

  test("fonts and images come from the plug-in's resources and nothing else is fetched", async () => {
    const page = await ctx.open();
    const assets = await page.evaluate(async () => {
      await Promise.all(
        ["400 normal", "400 italic", "700 normal"].map((v) => {
          const [weight, style] = v.split(" ");
          return document.fonts.load(`${style} ${weight} 12px "EB Garamond"`);
        }),
      );
      const faces = [...document.fonts]
        .filter((f) => f.family.replace(/"/g, "") === "EB Garamond")
        .map((f) => `${f.weight} ${f.style} ${f.status} ${f.display}`)
        .sort();
      const size = (src) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
          img.onerror = () => resolve(null);
          img.src = src;
        });
      const used = getComputedStyle(document.querySelector(".title")).fontFamily;
      return { faces, paper: await size("img/paper1.jpg"), butterfly: await size("img/butterfly2_bw.png"), used };
    });
    assert.deepEqual(assets.faces, ["400 italic loaded block", "400 normal loaded block", "700 normal loaded block"]);
    assert.deepEqual(assets.paper, [800, 600]);
    assert.deepEqual(assets.butterfly, [800, 1280]);
    assert.match(
      assets.used,
      /^"?EB Garamond"?, "?Georgia"?, "?Times New Roman"?, "?PingFang SC"?, "?Microsoft YaHei"?, serif$/,
    );

    const requested = ctx.server.requests().map((r) => r.path ?? r);
    const table = new Set([
      "/index.html",
      "/css/eb-garamond.css",
      "/fonts/EBGaramond-Regular.woff2",
      "/fonts/EBGaramond-Italic.woff2",
      "/fonts/EBGaramond-Bold.woff2",
      "/img/paper1.jpg",
      "/img/butterfly2_bw.png",
      "/js/juce/index.js",
      "/js/juce/check_native_interop.js",
      "/modules/preset-manager.js",
      "/js/i18n.js",
    ]);
    const pagePaths = requested.map((p) => p.split("?")[0]).filter((p) => !p.startsWith("/__test__/"));
    for (const p of pagePaths) assert.ok(table.has(p), `requested outside the resources: ${p}`);
    for (const p of ["/img/paper1.jpg", "/img/butterfly2_bw.png", "/fonts/EBGaramond-Regular.woff2"])
      assert.ok(pagePaths.includes(p), `${p} was not loaded`);
    for (const url of await page.outgoingRequests())
      assert.match(url, /^(http:\/\/127\.0\.0\.1:\d+\/|data:|about:)/, url);
  });

  test("screenshots of the panel in each language", async () => {
    const page = await ctx.open();
    for (const lang of LANGUAGE_CODES) {
      await page.evaluate((code) => window.__setLanguage(code), lang);
      await page.evaluate(() => document.fonts.ready.then(() => true));
      await page.screenshot(artifactPath(`panel-${ctx.engineName}-${lang}.png`));
    }
  });
});
