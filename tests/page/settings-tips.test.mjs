// The settings popover, the hover-help switch and the tips, in each engine,
// through real pointer and key input.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { forEachEngine, consoleLines } from "./support/panel.mjs";
import { artifactPath, viewport } from "./support/engines.mjs";
import { sleep, waitFor } from "./support/wait.mjs";

const texts = JSON.parse(await readFile(new URL("./fixtures/texts.json", import.meta.url), "utf8"));
const tipOf = (id, lang) => {
  const [, key] = texts.TIP_BINDINGS.find(([anchor]) => anchor === id);
  return texts.I18N[key][lang];
};

const MARGIN = 8;
const STORAGE_KEY = "wrn.tipsEnabled";
const CELLS = ["sync", "time", "feedback", "spread", "mod", "wet", "dry"].map((name) => `${name}-container`);
const FACE = { en: ["On", "Off"], fr: ["Marche", "Arrêt"], "zh-Hans": ["开", "关"] };

// A point inside an element: its centre, or (fx, fy) of its box.
function pointIn(page, selector, fx = 0.5, fy = 0.5) {
  return page.evaluate(
    (s, x, y) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: Math.round(r.left + r.width * x), y: Math.round(r.top + r.height * y) };
    },
    selector,
    fx,
    fy,
  );
}

async function moveTo(page, selector, fx, fy) {
  const point = await pointIn(page, selector, fx, fy);
  await page.mouse.move(point.x, point.y);
  return point;
}

async function click(page, selector) {
  const { x, y } = await pointIn(page, selector);
  await page.mouse.click(x, y);
}

// Somewhere no anchor is: the title.
const moveAway = (page) => moveTo(page, ".title");

function tip(page) {
  return page.evaluate(() => {
    const surface = document.getElementById("tooltip");
    const r = surface.getBoundingClientRect();
    const title = surface.querySelector(".tip-title");
    return {
      shown: surface.classList.contains("show"),
      ariaHidden: surface.getAttribute("aria-hidden"),
      title: title ? title.textContent : null,
      body: [...surface.childNodes]
        .filter((n) => n.nodeType === Node.TEXT_NODE)
        .map((n) => n.textContent)
        .join(""),
      elements: surface.querySelectorAll("*").length,
      rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height },
    };
  });
}

function panel(page) {
  return page.evaluate(() => ({
    open: !document.getElementById("settings-popover").hidden,
    expanded: document.getElementById("gear-btn").getAttribute("aria-expanded"),
    focus: document.activeElement?.id || null,
  }));
}

function tipsSwitch(page) {
  return page.evaluate((key) => {
    const toggle = document.getElementById("tips-toggle");
    let stored;
    try {
      stored = Storage.prototype.getItem.call(window.localStorage, key);
    } catch {
      stored = "unreadable";
    }
    return { pressed: toggle.getAttribute("aria-pressed"), face: toggle.textContent, stored };
  }, STORAGE_KEY);
}

// The page has applied its texts, so the anchors carry their tips.
const ready = (page) =>
  waitFor(page, () => document.getElementById("gear-btn").hasAttribute("data-tip"), { what: "the tips" });

async function chooseLanguage(page, code) {
  await page.evaluate((value) => {
    const select = document.getElementById("lang-select");
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  }, code);
}

async function openPanel(page) {
  await click(page, "#gear-btn");
  assert.equal((await panel(page)).open, true, "the gear opens the panel");
}

// Tabs until the element with that id has the focus; the ids passed on the way.
async function tabTo(page, id) {
  const passed = [];
  for (let i = 0; i < 10; i++) {
    await page.keyboard.press("Tab");
    const focus = (await panel(page)).focus;
    if (focus === id) return passed;
    passed.push([focus, (await tip(page)).shown]);
  }
  assert.fail(`Tab never reached #${id}: ${JSON.stringify(passed)}`);
}

// Records, from now on, each time the tip is shown, hidden or refilled.
function recordTip(page) {
  return page.evaluate(() => {
    const surface = document.getElementById("tooltip");
    window.__tipLog = [];
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === "childList") window.__tipLog.push("filled");
        else if (r.attributeName === "class")
          window.__tipLog.push(surface.classList.contains("show") ? "shown" : "hidden");
      }
    }).observe(surface, { childList: true, attributes: true, attributeFilter: ["class"] });
  });
}
const tipLog = (page) => page.evaluate(() => window.__tipLog.splice(0));

// The placement rules, checked for a tip shown from the pointer at (x, y).
function assertPlaced(rect, x, y, what) {
  const [width, height] = [viewport.width, viewport.height];
  const near = (a, b, m) => assert.ok(Math.abs(a - b) <= 1, `${what}: ${m} ${a} is not ${b}`);
  // Sub-pixel: the page measures whole pixels (offsetWidth) of a box that may be fractional.
  assert.ok(
    rect.left >= MARGIN - 0.5 && rect.right <= width - MARGIN + 0.5,
    `${what}: ${rect.left}…${rect.right} within the side margins`,
  );
  if (rect.height <= height - 2 * MARGIN) {
    assert.ok(
      rect.top >= MARGIN - 0.5 && rect.bottom <= height - MARGIN + 0.5,
      `${what}: ${rect.top}…${rect.bottom} within the top and bottom margins`,
    );
  } else {
    near(rect.top, MARGIN, "top of a tip taller than the frame");
  }
  if (x + 14 + rect.width <= width - MARGIN) near(rect.left, x + 14, "left, right of the pointer");
  else near(rect.right, x - 14, "right edge, left of the pointer");
  if (y + 16 + rect.height <= height - MARGIN) near(rect.top, y + 16, "top, below the pointer");
  else near(rect.top, Math.max(MARGIN, y - rect.height - 12), "top, above the pointer");
}

forEachEngine((ctx) => {
  // ---- The popover --------------------------------------------------------

  test("the gear opens and closes the panel; presses inside keep it open", async () => {
    const page = await ctx.open();
    await ready(page);
    assert.deepEqual(await panel(page), { open: false, expanded: "false", focus: null });
    await openPanel(page);
    assert.equal((await panel(page)).expanded, "true");
    await moveAway(page);
    await page.screenshot(artifactPath(`settings-popover-${ctx.engineName}.png`));

    // The switch twice, so hover help ends as it began.
    const inside = [
      [".settings-row .settings-label", 0.5, 0.5],
      ["#settings-popover", 0.03, 0.1],
      ["#settings-popover", 0.97, 0.9],
      ["#tips-toggle", 0.5, 0.5],
      ["#tips-toggle", 0.5, 0.5],
    ];
    for (const [selector, fx, fy] of inside) {
      const { x, y } = await pointIn(page, selector, fx, fy);
      await page.mouse.click(x, y);
      assert.deepEqual(
        await panel(page).then(({ open, expanded }) => [open, expanded]),
        [true, "true"],
        `a click on ${selector} (${fx}, ${fy})`,
      );
    }
    assert.equal((await tipsSwitch(page)).pressed, "true");

    await click(page, "#gear-btn");
    assert.deepEqual(await panel(page).then(({ open, expanded }) => [open, expanded]), [false, "false"]);
  });

  test("a press outside closes the panel on the press, before a knob drag under it starts", async () => {
    const page = await ctx.open();
    await ready(page);
    for (const target of ["#feedback-knob .knob-visual", ".title", "#presetName", "#sync"]) {
      await openPanel(page);
      const { x, y } = await moveTo(page, target);
      await page.mouse.down();
      assert.deepEqual(
        await panel(page).then(({ open, expanded }) => [open, expanded]),
        [false, "false"],
        `pressed on ${target}`,
      );
      if (target.includes("knob")) await page.mouse.move(x, y - 40);
      await page.mouse.up();
      await moveAway(page);
    }
    // The drag went on with the panel gone.
    assert.deepEqual(await page.evaluate(() => window.__fake.gestures("feedback")), ["start", "end"]);
    assert.ok((await page.evaluate(() => window.__fake.parameters().feedback)) > 45);
  });

  // How the panel was opened before Escape.
  const ESCAPES = [
    ["a click on the gear", (page) => openPanel(page)],
    [
      "the keyboard, focus moved into the panel",
      async (page) => {
        await tabTo(page, "gear-btn");
        await page.keyboard.press("Enter");
        assert.equal((await panel(page)).open, true);
        await page.keyboard.press("Tab");
        assert.equal((await panel(page)).focus, "lang-select");
      },
    ],
  ];
  for (const [how, openIt] of ESCAPES) {
    test(`Escape closes the panel opened by ${how}, focuses the gear and leaves no tip`, async () => {
      const page = await ctx.open();
      await ready(page);
      await openIt(page);
      await page.keyboard.press("Escape");
      assert.deepEqual(await panel(page), { open: false, expanded: "false", focus: "gear-btn" });
      await sleep(100);
      assert.equal((await tip(page)).shown, false);
      // Escape with the panel closed changes nothing.
      await page.keyboard.press("Escape");
      assert.deepEqual(await panel(page), { open: false, expanded: "false", focus: "gear-btn" });
    });
  }

  // ---- The hover-help switch --------------------------------------------------

  test("the switch: on by default, each click flips and stores it, its face follows the language", async () => {
    const page = await ctx.open();
    await ready(page);
    assert.deepEqual(await tipsSwitch(page), { pressed: "true", face: "On", stored: null });
    await openPanel(page);
    const steps = [
      ["en", { pressed: "false", face: "Off", stored: "false" }],
      ["en", { pressed: "true", face: "On", stored: "true" }],
      ["fr", { pressed: "false", face: "Arrêt", stored: "false" }],
      ["fr", { pressed: "true", face: "Marche", stored: "true" }],
      ["zh-Hans", { pressed: "false", face: "关", stored: "false" }],
    ];
    for (const [lang, after] of steps) {
      await chooseLanguage(page, lang);
      await click(page, "#tips-toggle");
      assert.deepEqual(await tipsSwitch(page), after, `${lang}, after a click`);
    }
    // A change of language retranslates the face as it stands.
    for (const lang of ["fr", "en"]) {
      await chooseLanguage(page, lang);
      assert.equal((await tipsSwitch(page)).face, FACE[lang][1], lang);
    }
    // Reopened, the page starts as it was left.
    await page.goto(ctx.server, {});
    await ready(page);
    assert.deepEqual(await tipsSwitch(page), { pressed: "false", face: "Off", stored: "false" });
  });

  // What local storage holds at start → hover help on?
  for (const [stored, on] of [
    [null, true],
    ["true", true],
    ["false", false],
    ["False", true],
    ["0", true],
  ]) {
    test(`stored ${JSON.stringify(stored)}: hover help starts ${on ? "on" : "off"}`, async () => {
      const prelude =
        stored === null ? "" : `localStorage.setItem(${JSON.stringify(STORAGE_KEY)}, ${JSON.stringify(stored)});`;
      const page = await ctx.open({ prelude });
      await ready(page);
      const { pressed, face } = await tipsSwitch(page);
      assert.deepEqual([pressed, face], on ? ["true", "On"] : ["false", "Off"]);
      await moveTo(page, "#feedback-container .knob-label");
      assert.equal((await tip(page)).shown, on);
    });
  }

  const UNUSABLE = [
    [
      "reads and writes throw",
      `localStorage.setItem("${STORAGE_KEY}", "false");
       Storage.prototype.getItem = function () { throw new DOMException("denied", "SecurityError"); };
       Storage.prototype.setItem = function () { throw new DOMException("denied", "SecurityError"); };`,
    ],
    [
      "the storage itself cannot be reached",
      `Object.defineProperty(window, "localStorage", { configurable: true, get() { throw new DOMException("denied", "SecurityError"); } });`,
    ],
  ];
  for (const [what, prelude] of UNUSABLE) {
    test(`unusable storage (${what}) counts as on, and the switch still works`, async () => {
      const page = await ctx.open({ prelude });
      await ready(page);
      assert.deepEqual(
        await page.evaluate(() => document.getElementById("tips-toggle").getAttribute("aria-pressed")),
        "true",
      );
      await openPanel(page);
      for (const [pressed, face] of [
        ["false", "Off"],
        ["true", "On"],
        ["false", "Off"],
      ]) {
        await click(page, "#tips-toggle");
        const shown = await page.evaluate(() => [
          document.getElementById("tips-toggle").getAttribute("aria-pressed"),
          document.getElementById("tips-toggle").textContent,
        ]);
        assert.deepEqual(shown, [pressed, face]);
      }
      await moveTo(page, "#feedback-container .knob-label");
      assert.equal((await tip(page)).shown, false, "off for this page");
      // Not remembered: reopened, it is on again.
      await page.goto(ctx.server, { prelude });
      await ready(page);
      assert.equal(
        await page.evaluate(() => document.getElementById("tips-toggle").getAttribute("aria-pressed")),
        "true",
      );
      assert.deepEqual(await page.evaluate(() => window.__fake.errors), []);
      assert.deepEqual(
        (await consoleLines(page)).filter((l) => l.startsWith("error:")),
        [],
      );
    });
  }

  // ---- Tips ---------------------------------------------------------------------

  test("a knob cell's tip: its title and body in the language shown, as plain text", async () => {
    const page = await ctx.open();
    await ready(page);
    for (const lang of ["en", "fr", "zh-Hans"]) {
      await chooseLanguage(page, lang);
      for (const cell of CELLS) {
        await moveAway(page);
        assert.equal((await tip(page)).shown, false);
        await moveTo(page, `#${cell}`, 0.5, 0.1);
        const shown = await tip(page);
        const { t, b } = tipOf(cell, lang);
        assert.deepEqual(
          [shown.shown, shown.ariaHidden, shown.title, shown.body, shown.elements],
          [true, "false", t, b, 1],
          `${cell} in ${lang}`,
        );
      }
    }
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.querySelector("#tooltip .tip-title")).textTransform),
      "uppercase",
    );
    await chooseLanguage(page, "en");
    await moveTo(page, "#feedback-container .knob-visual");
    await waitFor(page, () => getComputedStyle(document.getElementById("tooltip")).opacity === "1", {
      what: "the tip faded in",
    });
    await page.screenshot(artifactPath(`hover-tip-${ctx.engineName}.png`));
  });

  test("across a cell's caption, knob and read-out one tip stays and follows the pointer; leaving hides it", async () => {
    const page = await ctx.open();
    await ready(page);
    await moveTo(page, "#feedback-container .knob-label");
    assert.equal((await tip(page)).title, tipOf("feedback-container", "en").t);
    await recordTip(page);
    const parts = [
      ["#feedback-container .knob-visual", 0.3, 0.4],
      ["#feedback-container .knob-visual", 0.7, 0.8],
      ["#feedback-value", 0.15, 0.5],
      ["#feedback-container .knob-label", 0.15, 0.5],
    ];
    for (const [selector, fx, fy] of parts) {
      const { x, y } = await moveTo(page, selector, fx, fy);
      // Really over that part: the knob's rotated drawing reaches over its caption's middle.
      assert.ok(
        await page.evaluate((s, px, py) => !!document.elementFromPoint(px, py)?.closest(s), selector, x, y),
        `${selector} at ${x}, ${y}`,
      );
      const shown = await tip(page);
      assert.equal(shown.shown, true, selector);
      assertPlaced(shown.rect, x, y, `${selector} (${fx}, ${fy})`);
    }
    assert.deepEqual(await tipLog(page), [], "neither hidden nor refilled on the way");
    await moveAway(page);
    assert.deepEqual(await tipLog(page), ["hidden"]);
    assert.equal((await tip(page)).ariaHidden, "true");
  });

  // The anchors are the cells: at the knobs' height the 20 px between two cells
  // belong to none (captions may overhang, knobs may not).
  test("between the knob cells, outside every anchor, no tip shows", async () => {
    const page = await ctx.open();
    await ready(page);
    const gaps = await page.evaluate(() => {
      const cells = ["time", "feedback", "spread", "mod", "wet", "dry"].map((n) =>
        document.getElementById(`${n}-container`).getBoundingClientRect(),
      );
      const knob = document.querySelector("#time-container .knob-visual").getBoundingClientRect();
      const points = [];
      for (let i = 1; i < cells.length; i++) {
        for (const x of [cells[i - 1].right + 3, (cells[i - 1].right + cells[i].left) / 2, cells[i].left - 3]) {
          points.push([Math.round(x), Math.round(knob.top + knob.height / 2)]);
        }
      }
      return points;
    });
    const tipsInGaps = [];
    for (const [x, y] of gaps) {
      await moveAway(page);
      await page.mouse.move(x, y);
      const shown = await tip(page);
      if (shown.shown) tipsInGaps.push(`${x},${y}: ${shown.title}`);
    }
    assert.deepEqual(tipsInGaps, []);
  });

  test("a press hides the tip; during a knob drag no tip shows, even over other cells", async () => {
    const page = await ctx.open();
    await ready(page);
    const { y } = await moveTo(page, "#feedback-container .knob-visual");
    assert.equal((await tip(page)).shown, true);
    await page.mouse.down();
    assert.equal((await tip(page)).shown, false, "pressed");
    await recordTip(page);
    for (const cell of ["spread", "mod", "wet", "dry"]) {
      const { x } = await pointIn(page, `#${cell}-container .knob-visual`);
      await page.mouse.move(x, y);
    }
    await page.mouse.up();
    assert.deepEqual(await tipLog(page), [], "nothing shown during the drag");
    assert.deepEqual(await page.evaluate(() => window.__fake.gestures("feedback")), ["start", "end"]);
    // Entering another part of an anchor shows it again.
    await moveTo(page, "#dry-value", 0.15, 0.5);
    const shown = await tip(page);
    assert.deepEqual([shown.shown, shown.title], [true, tipOf("dry-container", "en").t]);
  });

  test("with hover help off only the gear and the switch explain themselves", async () => {
    const page = await ctx.open();
    await ready(page);
    await openPanel(page);
    const anchors = [
      ...CELLS.map((id) => [id, `#${id}`, 0.5, 0.1, false]),
      ["lang-select", "#lang-select", 0.5, 0.5, false],
      ["gear-btn", "#gear-btn", 0.5, 0.5, true],
      ["tips-toggle", "#tips-toggle", 0.5, 0.5, true],
    ];
    const sweep = async () => {
      const seen = [];
      for (const [id, selector, fx, fy] of anchors) {
        await moveAway(page);
        await moveTo(page, selector, fx, fy);
        const shown = await tip(page);
        seen.push([id, shown.shown ? shown.title : null]);
      }
      return seen;
    };
    assert.deepEqual(
      await sweep(),
      anchors.map(([id]) => [id, tipOf(id, "en").t]),
      "on",
    );
    await click(page, "#tips-toggle");
    assert.equal((await tipsSwitch(page)).pressed, "false");
    assert.deepEqual(
      await sweep(),
      anchors.map(([id, , , , always]) => [id, always ? tipOf(id, "en").t : null]),
      "off",
    );
  });

  test("turning hover help off removes a tip on screen at once", async () => {
    const page = await ctx.open();
    await ready(page);
    await openPanel(page);
    await moveAway(page);
    await tabTo(page, "tips-toggle");
    assert.equal((await tip(page)).title, tipOf("tips-toggle", "en").t, "the switch's tip from the keyboard");
    await page.keyboard.press("Space");
    assert.equal((await tipsSwitch(page)).pressed, "false");
    assert.equal((await tip(page)).shown, false);
    // From the keyboard as well: the select stays silent, the switch speaks.
    await page.keyboard.press("Shift+Tab");
    assert.deepEqual([(await panel(page)).focus, (await tip(page)).shown], ["lang-select", false]);
    await page.keyboard.press("Tab");
    assert.deepEqual(
      [(await panel(page)).focus, (await tip(page)).title],
      ["tips-toggle", tipOf("tips-toggle", "en").t],
    );
  });

  test("placement: right of and below the pointer where it fits, else flipped; 8 px from every edge", async () => {
    const page = await ctx.open();
    await ready(page);
    const points = [];
    for (const cell of CELLS)
      for (const [fx, fy] of [
        [0.1, 0.05],
        [0.5, 0.5],
        [0.9, 0.95],
      ])
        points.push([`#${cell}`, fx, fy]);
    // The panel's controls last: the open panel covers part of the TIME cell.
    points.push(
      ["#gear-btn", 0.5, 0.5],
      ["#gear-btn", 0.75, 0.75],
      ["#lang-select", 0.1, 0.5],
      ["#tips-toggle", 0.9, 0.5],
    );
    let flippedLeft = 0,
      flippedUp = 0;
    for (const [selector, fx, fy] of points) {
      if (selector === "#lang-select") await openPanel(page);
      await moveAway(page);
      const { x, y } = await moveTo(page, selector, fx, fy);
      const { shown, rect } = await tip(page);
      assert.equal(shown, true, selector);
      assertPlaced(rect, x, y, `${selector} (${fx}, ${fy})`);
      if (rect.right <= x) flippedLeft++;
      if (rect.bottom <= y) flippedUp++;
    }
    // The frame is wide and low: both flips occur on the way.
    assert.ok(flippedLeft > 0 && flippedUp > 0, `${flippedLeft} left, ${flippedUp} up`);

    // Near the bottom: the gear's tip stands above the pointer, whole.
    const { x, y } = await moveTo(page, "#gear-btn", 0.5, 0.8);
    const { rect } = await tip(page);
    assert.ok(
      rect.top > MARGIN && Math.abs(rect.bottom - (y - 12)) <= 1,
      `gear tip ${JSON.stringify(rect)} above ${x}, ${y}`,
    );
  });

  test("a tip taller than the frame stands 8 px from the top; markup in tip texts stays text", async () => {
    const page = await ctx.open();
    await ready(page);
    const title = "<b>Loud</b> & <i>clear</i>";
    const body = '<img src="x" onerror="window.__injected = true"> ' + "A very long explanation. ".repeat(60);
    await page.evaluate(
      (t, b) => {
        const cell = document.getElementById("mod-container");
        cell.setAttribute("data-tip-title", t);
        cell.setAttribute("data-tip", b);
      },
      title,
      body,
    );
    for (const [fx, fy] of [
      [0.5, 0.9],
      [0.5, 0.1],
    ]) {
      await moveAway(page);
      const { x, y } = await moveTo(page, "#mod-container", fx, fy);
      const shown = await tip(page);
      assert.deepEqual([shown.shown, shown.title, shown.body, shown.elements], [true, title, body, 1]);
      assert.ok(shown.rect.height > viewport.height - 2 * MARGIN, `height ${shown.rect.height}`);
      assert.equal(shown.rect.top, MARGIN);
      assertPlaced(shown.rect, x, y, `mod (${fx}, ${fy})`);
    }
    await sleep(100);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
  });

  // ---- The keyboard ---------------------------------------------------------------

  test("Tab onto the gear shows its tip from the middle of its bottom edge; buttons on the way show none", async () => {
    const page = await ctx.open();
    await ready(page);
    const passed = await tabTo(page, "gear-btn");
    assert.deepEqual(passed, [
      ["prevPreset", false],
      ["nextPreset", false],
      ["loadPreset", false],
      ["savePreset", false],
    ]);
    const shown = await tip(page);
    assert.equal(shown.title, tipOf("gear-btn", "en").t);
    const gear = await page.evaluate(() => {
      const r = document.getElementById("gear-btn").getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.bottom };
    });
    assertPlaced(shown.rect, gear.x, gear.y, "gear from the keyboard");
    // No room below the gear in the frame: it stands above its bottom edge.
    assert.ok(
      Math.abs(shown.rect.left - (gear.x + 14)) <= 1 && Math.abs(shown.rect.bottom - (gear.y - 12)) <= 1,
      JSON.stringify(shown.rect),
    );
  });

  test("clicking the gear opens the panel with no tip over it", async () => {
    const page = await ctx.open();
    await ready(page);
    await moveTo(page, "#gear-btn");
    assert.equal((await tip(page)).title, tipOf("gear-btn", "en").t, "hovering");
    await page.mouse.down();
    await page.mouse.up();
    await waitFor(page, () => !document.getElementById("settings-popover").hidden, { what: "the panel open" });
    await sleep(150); // and no tip shows within 150 ms
    assert.deepEqual(await panel(page), { open: true, expanded: "true", focus: "gear-btn" });
    assert.equal((await tip(page)).shown, false);
  });
});
