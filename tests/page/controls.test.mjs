// The knobs and the SYNC switch on the running page, in each engine: real
// mouse and wheel input, the plug-in's side played by the fake.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { forEachEngine, consoleLines } from "./support/panel.mjs";
import { artifactPath } from "./support/engines.mjs";
import { sleep, waitFor } from "./support/wait.mjs";

const texts = JSON.parse(await readFile(new URL("./fixtures/texts.json", import.meta.url), "utf8"));

const KNOBS = ["time", "feedback", "spread", "mod", "wet", "dry"];
const MARKUP_READOUTS = { time: "500 ms", feedback: "30%", spread: "0%", mod: "0%", wet: "30%", dry: "100%" };
const DIVISIONS = [
  "1/4",
  "1/8",
  "1/16",
  "1/4D",
  "1/8D",
  "1/16D",
  "1/4T",
  "1/8T",
  "1/16T",
  "1/4(5)",
  "1/8(5)",
  "1/16(5)",
];
const ARC_LENGTH = 117.81;
const timeNorm = (ms) => (ms - 1) / 1999;

// Counts the frames the page asks for; installed before any of its modules run.
const FRAME_COUNTER = `(() => {
  const request = window.requestAnimationFrame.bind(window);
  const frames = (window.__frames = { requested: 0, ran: 0 });
  window.requestAnimationFrame = (callback) => {
    frames.requested++;
    return request((time) => { frames.ran++; callback(time); });
  };
})();`;

// From the page's set-up on: every arc write (with the value it replaced) and
// every read-out text written.
const WRITE_RECORDER = `(() => {
  const arcs = (window.__arcWrites = []);
  const readouts = (window.__textWrites = []);
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === "attributes") arcs.push({ id: r.target.id, old: r.oldValue });
      else if (r.target.classList && r.target.classList.contains("knob-value"))
        readouts.push({ id: r.target.id, text: [...r.addedNodes].map((n) => n.data).join("") });
    }
  });
  document.addEventListener("DOMContentLoaded", () => observer.observe(document, {
    subtree: true, childList: true, attributes: true, attributeFilter: ["stroke-dashoffset"], attributeOldValue: true,
  }));
})();`;

function open(ctx, config = {}) {
  return ctx.open({ ...config, prelude: FRAME_COUNTER + (config.prelude ?? "") });
}

// Where a control stands, in page pixels.
function boxOf(page, selector) {
  return page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return {
      left: r.left,
      top: r.top,
      right: r.right,
      bottom: r.bottom,
      x: (r.left + r.right) / 2,
      y: (r.top + r.bottom) / 2,
    };
  }, selector);
}
const squareOf = (page, knob) => boxOf(page, `#${knob}-container .knob-visual`);

// What the page shows: read-outs, arcs as normalised values, the SYNC face.
function shown(page) {
  return page.evaluate(
    (knobs, arcLength) => {
      const face = document.getElementById("sync");
      return {
        text: Object.fromEntries(knobs.map((k) => [k, document.getElementById(`${k}-value`).textContent])),
        arc: Object.fromEntries(
          knobs.map((k) => {
            const offset = Number(document.getElementById(`${k}-vine`).getAttribute("stroke-dashoffset"));
            return [k, (arcLength - offset) / arcLength];
          }),
        ),
        face: face.textContent,
        faceKey: face.getAttribute("data-i18n"),
        active: face.classList.contains("active"),
      };
    },
    KNOBS,
    ARC_LENGTH,
  );
}

const messageCount = (page) => page.evaluate(() => window.__fake.messages.length);

// What the page told one relay since a mark: [eventType, value], t.
function relayTraffic(page, eventId, since = 0) {
  return page.evaluate(
    (id, from) =>
      window.__fake.messages
        .slice(from)
        .filter((m) => m.eventId === id && m.payload.eventType !== "requestInitialUpdate")
        .map((m) => ({ type: m.payload.eventType, value: m.payload.value, t: m.t })),
    eventId,
    since,
  );
}

const sliderGestures = (page) => page.evaluate(() => window.__fake.gestureLog.filter((g) => g.type !== "complete"));

// Resolves once the page has asked for no frame during 200 ms and has none
// waiting to run.
function settle(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        let last = window.__frames.requested;
        let quiet = 0;
        const started = performance.now();
        const timer = setInterval(() => {
          // A frame asked for and not yet run is a glide still under way,
          // however long a busy machine takes to run it.
          const pending = window.__frames.requested !== window.__frames.ran;
          if (window.__frames.requested !== last || pending) {
            last = window.__frames.requested;
            quiet = 0;
          } else if (++quiet >= 4) {
            clearInterval(timer);
            resolve();
          }
          if (performance.now() - started > 5000) {
            clearInterval(timer);
            reject(new Error("the page kept asking for frames"));
          }
        }, 50);
      }),
  );
}

function assertNear(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not within ${tolerance} of ${expected}`);
}

// One drag: sliderDragStarted, the values, sliderDragEnded, nothing else.
function assertOneGesture(traffic, what) {
  const types = traffic.map((m) => m.type);
  assert.ok(types.length >= 3, `${what}: ${JSON.stringify(types)}`);
  assert.equal(types[0], "sliderDragStarted", what);
  assert.equal(types.at(-1), "sliderDragEnded", what);
  assert.deepEqual(
    types.slice(1, -1).filter((t) => t !== "valueChanged"),
    [],
    what,
  );
}

// Wheel input that reaches the page as one wheel event with these deltas.
// WebKitWebDriver takes a scroll action's deltas as a position of the wheel
// (for the whole session): a repeated notch would send nothing, so it gets
// running totals. It also now and then drops a notch that follows a drag;
// one that never reached the page is sent again. Every notch is checked on
// arrival.
function wheelFor(ctx) {
  const total = { x: 0, y: 0 };
  return async (page, dx, dy) => {
    const before = await page.evaluate(() => {
      if (!window.__wheels) {
        window.__wheels = [];
        window.addEventListener("wheel", (e) => window.__wheels.push([e.deltaX, e.deltaY]), {
          capture: true,
          passive: true,
        });
      }
      return window.__wheels.length;
    });
    for (let attempt = 1; ; attempt++) {
      if (ctx.engineName === "webkit") {
        total.x += dx;
        total.y += dy;
        await page.mouse.wheel(total.x, total.y);
      } else {
        await page.mouse.wheel(dx, dy);
      }
      try {
        await waitFor(page, `window.__wheels.length > ${before}`, {
          what: `a wheel event (${dx}, ${dy})`,
          timeoutMs: 400,
        });
        break;
      } catch (error) {
        if (attempt === 3) throw error;
        console.log(`[${ctx.engineName}] a wheel notch (${dx}, ${dy}) never reached the page; sent again`);
      }
    }
    assert.deepEqual(
      await page.evaluate((n) => window.__wheels.slice(n), before),
      [[dx, dy]],
      "the wheel event as sent",
    );
  };
}

forEachEngine((ctx) => {
  const wheel = wheelFor(ctx);

  test("a drag moves 0.005 per pixel from the press, clamps, and is one gesture", async () => {
    // [dx, dy] from the press, the plain value then, its read-out; only
    // Chromium is driven above the frame (WebDriver refuses it).
    const DRAGS = [
      {
        knob: "feedback",
        start: 100,
        press: "top",
        path: [
          [0, 50, 75, "75%"],
          [0, 100, 50, "50%"],
          [300, 200, 0, "0%"],
          [-150, 240, 0, "0%"],
          [0, 0, 100, "100%"],
          [300, 0, 100, "100%"],
        ],
      },
      {
        knob: "time",
        start: 2000,
        press: "top",
        path: [
          [0, 50, 1500.25, "1500 ms"],
          [0, 200, 1, "1 ms"],
          [80, 240, 1, "1 ms"],
          [0, 0, 2000, "2000 ms"],
        ],
      },
      {
        knob: "dry",
        start: 0,
        press: "bottom",
        path: [
          [0, -100, 50, "50%"],
          [0, -130, 65, "65%"],
          ...(ctx.engineName === "chromium"
            ? [
                [0, -200, 100, "100%"],
                [40, -260, 100, "100%"],
              ]
            : []),
          [0, -100, 50, "50%"],
        ],
      },
    ];
    for (const { knob, start, press, path } of DRAGS) {
      const page = await open(ctx, { parameters: { [knob]: start } });
      await settle(page);
      const square = await squareOf(page, knob);
      const at = {
        x: Math.round(square.x),
        y: press === "top" ? Math.ceil(square.top) + 1 : Math.floor(square.bottom) - 1,
      };
      const mark = await messageCount(page);
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      for (const [dx, dy, plain, text] of path) {
        const what = `${knob} from ${start}, moved (${dx}, ${dy})`;
        await page.mouse.move(at.x + dx, at.y + dy);
        await waitFor(page, `document.getElementById("${knob}-value").textContent === ${JSON.stringify(text)}`, {
          what,
        });
        const sent = await page.evaluate((k) => window.__fake.sent(k).at(-1), knob);
        assertNear(sent, plain, knob === "time" ? 0.11 : 0.051, `${what}: value sent`);
      }
      await page.mouse.up();
      await waitFor(page, `window.__fake.gestures(${JSON.stringify(knob)}).length === 2`, {
        what: "the gesture's end",
      });
      const traffic = await relayTraffic(page, `__juce__slider${knob}`, mark);
      assertOneGesture(traffic, knob);
      assert.ok(
        traffic.length - 2 >= path.length,
        `${knob}: every move sends (${traffic.length - 2} for ${path.length})`,
      );
      assert.deepEqual(await page.evaluate((k) => window.__fake.gestures(k), knob), ["start", "end"]);
      // Released is released: moving on changes nothing.
      await page.mouse.move(at.x, at.y - 40);
      await sleep(50);
      assert.equal(
        (await relayTraffic(page, `__juce__slider${knob}`, mark)).length,
        traffic.length,
        `${knob}: nothing after the release`,
      );
      if (knob === "dry") {
        await page.mouse.move(300, 42);
        await settle(page);
        assertNear((await shown(page)).arc.dry, 0.5, 0.001, "dry arc at rest");
        await page.screenshot(artifactPath(`controls-${ctx.engineName}-knob-dragged.png`));
      }
    }
  });

  test("a drag or a wheel acts only on the knob's 60 × 60 square", async () => {
    const page = await open(ctx, { parameters: { feedback: 50 } });
    await settle(page);
    const square = await squareOf(page, "feedback");
    assertNear(square.right - square.left, 60, 0.01, "square width");
    assertNear(square.bottom - square.top, 60, 0.01, "square height");
    const caption = await boxOf(page, "#feedback-container .knob-label");
    const readout = await boxOf(page, "#feedback-value");
    const PRESSES = [
      ["caption", caption.x, caption.y, false],
      ["read-out", readout.x, readout.y, false],
      ["just below the square", square.x, Math.floor(square.bottom) + 1, false],
      ["just right of the square", Math.floor(square.right) + 1, square.y, false],
      ["top-left corner of the square", Math.ceil(square.left) + 1, Math.ceil(square.top) + 1, true],
      ["bottom-right corner of the square", Math.floor(square.right) - 2, Math.floor(square.bottom) - 2, true],
    ];
    const started = [];
    for (const [where, x, y, drags] of PRESSES) {
      const mark = await messageCount(page);
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x, y - 20);
      await page.mouse.up();
      // A drag ends with sliderDragEnded: waited for where one is expected;
      // elsewhere nothing may arrive within 50 ms.
      if (drags) {
        await waitFor(
          page,
          (from) =>
            window.__fake.messages
              .slice(from)
              .some((m) => m.eventId === "__juce__sliderfeedback" && m.payload.eventType === "sliderDragEnded"),
          { arg: mark, what: `the drag's end (${where})` },
        ).catch(() => {});
      } else {
        await sleep(50);
      }
      const traffic = await relayTraffic(page, "__juce__sliderfeedback", mark);
      if (traffic.length > 0) assertOneGesture(traffic, where);
      const hit = await page.evaluate(
        (px, py) => {
          const e = document.elementFromPoint(px, py);
          return e.id || e.getAttribute("class") || e.tagName.toLowerCase();
        },
        Math.round(x),
        Math.round(y),
      );
      started.push([where, traffic.length > 0, `pressed on ${hit}`]);
    }
    // The wheel belongs to the same square.
    for (const [where, box] of [
      ["caption", caption],
      ["read-out", readout],
    ]) {
      const mark = await messageCount(page);
      await page.mouse.move(box.x, box.y);
      await wheel(page, 0, -100);
      await sleep(200);
      const traffic = await relayTraffic(page, "__juce__sliderfeedback", mark);
      started.push([`wheel over the ${where}`, traffic.length > 0]);
    }
    // Everything first, so that a failure names every place that is wrong.
    assert.deepEqual(
      started.map(([where, acts]) => [where, acts]),
      [
        ...PRESSES.map(([where, , , drags]) => [where, drags]),
        ["wheel over the caption", false],
        ["wheel over the read-out", false],
      ],
      JSON.stringify(started),
    );
  });

  test("under SYNC a drag steps through all twelve divisions in 200 px, with no gesture", async () => {
    const page = await open(ctx, { parameters: { sync: true, division: 11, time: 800 } });
    await settle(page);
    assert.equal((await shown(page)).text.time, "1/16(5)");
    // Logged after the page's own handler: what each move made it send.
    await page.evaluate(() => {
      window.__dragLog = [];
      document.addEventListener("mousemove", (e) =>
        window.__dragLog.push([e.clientY, window.__fake.sent("division").length]),
      );
    });
    const square = await squareOf(page, "time");
    const x = Math.round(square.x);
    const y0 = Math.ceil(square.top) + 1;
    const mark = await messageCount(page);
    await page.mouse.move(x, y0);
    await page.mouse.down();
    for (let d = 1; d <= 200; d++) await page.mouse.move(x, y0 + d);
    await page.mouse.move(x, y0 + 240);
    await page.mouse.up();
    await waitFor(page, () => document.getElementById("time-value").textContent === "1/4", { what: "1/4" });

    const log = await page.evaluate(() => window.__dragLog);
    const steps = [];
    for (let i = 1; i < log.length; i++) if (log[i][1] > log[i - 1][1]) steps.push(log[i][0] - y0);
    const sent = await page.evaluate(() => window.__fake.sent("division").map((v) => Math.round(v * 11)));
    assert.deepEqual(sent, [10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0], "each division once, in order");
    assert.equal(steps.length, 11, `steps at ${steps}`);
    const gaps = steps.slice(1).map((s, i) => s - steps[i]);
    assert.equal(steps[0], 10, `first step after about 9.1 px: at ${steps[0]} px`);
    for (const gap of gaps) assert.ok(gap === 18 || gap === 19, `steps about 18.2 px apart: ${gaps}`);
    assertNear((steps.at(-1) - steps[0]) / 10, 18.18, 0.11, "mean step");
    assert.ok(steps.at(-1) <= 200, `the last step within 200 px (${steps.at(-1)})`);

    assert.deepEqual(await relayTraffic(page, "__juce__slidertime", mark), [], "nothing goes to time");
    assert.deepEqual(await sliderGestures(page), [], "no slider gesture at all");
    assert.equal((await page.evaluate(() => window.__fake.parameters())).time, 800);
    await settle(page);
    assertNear((await shown(page)).arc.time, 0, 0.001, "arc at 1/4");
  });

  test("a wheel burst is one gesture, closed 150 ms after the last notch; 50 notches cover the range", async () => {
    const page = await open(ctx, { parameters: { wet: 0 } });
    await settle(page);
    const square = await squareOf(page, "wet");
    await page.mouse.move(square.x, square.y);
    const mark = await messageCount(page);
    // The 50 notches in one task: real input through a driver can leave gaps
    // longer than the burst's 150 ms on a loaded machine.
    await page.evaluate(() => {
      const knob = document.getElementById("wet-knob");
      for (let i = 0; i < 50; i++)
        knob.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true }));
    });
    await waitFor(page, () => window.__fake.gestures("wet").length === 2, { what: "the burst's end" });
    const traffic = await relayTraffic(page, "__juce__sliderwet", mark);
    assertOneGesture(traffic, "wheel burst");
    const values = traffic.slice(1, -1).map((m) => m.value);
    assert.equal(values.length, 50);
    values.forEach((v, i) => assertNear(v, 2 * (i + 1), 1e-4, `notch ${i + 1}`));
    const closedAfter = traffic.at(-1).t - traffic.at(-2).t;
    assert.ok(
      closedAfter >= 149 && closedAfter < 2000,
      `gesture closed ${closedAfter.toFixed(1)} ms after the last notch`,
    );
    await waitFor(page, () => document.getElementById("wet-value").textContent === "100%", { what: "100%" });

    // At the top a notch up stays at the top, in a gesture of its own.
    await wheel(page, 0, -100);
    await waitFor(page, () => window.__fake.gestures("wet").length === 4, { what: "the second gesture" });
    assert.equal(await page.evaluate(() => window.__fake.sent("wet").at(-1)), 100);
    assert.equal(await page.evaluate(() => document.getElementById("wet-value").textContent), "100%");
  });

  test("a wheel notch is one 2% step whatever its size; only a notch away from the user raises", async () => {
    const page = await open(ctx, { parameters: { mod: 50 } });
    await settle(page);
    const square = await squareOf(page, "mod");
    await page.mouse.move(square.x, square.y);
    const NOTCHES = [
      // [dx, dy], read-out after
      [[0, -1], "52%"],
      [[0, -500], "54%"],
      [[0, 3], "52%"],
      [[0, 400], "50%"],
      [[120, 0], "48%"],
      [[-120, 0], "46%"],
    ];
    let gestures = 0;
    for (const [[dx, dy], text] of NOTCHES) {
      await wheel(page, dx, dy);
      gestures += 2;
      await waitFor(page, `window.__fake.gestures("mod").length === ${gestures}`, {
        what: "the notch's gesture to close",
      });
      assert.equal(
        await page.evaluate(() => document.getElementById("mod-value").textContent),
        text,
        `wheel (${dx}, ${dy})`,
      );
    }
  });

  test("under SYNC the wheel moves one division per notch, stops at the ends, with no gesture", async () => {
    const page = await open(ctx, { parameters: { sync: true, division: 9 } });
    await settle(page);
    const square = await squareOf(page, "time");
    await page.mouse.move(square.x, square.y);
    const mark = await messageCount(page);
    for (let i = 0; i < 3; i++) await wheel(page, 0, -100);
    await waitFor(page, () => document.getElementById("time-value").textContent === "1/16(5)", { what: "1/16(5)" });
    for (let i = 0; i < 12; i++) await wheel(page, 0, 100);
    await waitFor(page, () => document.getElementById("time-value").textContent === "1/4", { what: "1/4" });
    await sleep(200);
    const sent = await page.evaluate(() => window.__fake.sent("division").map((v) => Math.round(v * 11)));
    assert.deepEqual(sent, [10, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0], "nothing is sent past either end");
    assert.deepEqual(await relayTraffic(page, "__juce__slidertime", mark), []);
    assert.deepEqual(await sliderGestures(page), []);
  });

  test("SYNC: a click sends the opposite value; the face and the TIME knob follow the reports", async () => {
    for (const lang of ["en", "fr", "zh-Hans"]) {
      const on = texts.LABELS["label.on"][lang];
      const off = texts.LABELS["label.off"][lang];
      const page = await open(ctx, { language: lang, parameters: { division: 4 } });
      await waitFor(page, `document.documentElement.lang === ${JSON.stringify(lang)}`, { what: lang });
      await settle(page);
      let now = await shown(page);
      assert.deepEqual([now.face, now.faceKey, now.active, now.text.time], [off, "label.off", false, "500 ms"], lang);
      const face = await boxOf(page, "#sync");
      const mark = await messageCount(page);

      // The arcs glide the same in every language: measured in English only.
      const glides = lang === "en";
      await page.mouse.click(face.x, face.y);
      await waitFor(page, () => document.getElementById("sync").classList.contains("active"), { what: "SYNC on" });
      if (glides) await settle(page);
      now = await shown(page);
      assert.deepEqual([now.face, now.faceKey, now.text.time], [on, "label.on", "1/8D"], lang);
      if (glides) assertNear(now.arc.time, 4 / 11, 0.001, "arc at the division");
      if (lang === "en") {
        await page.mouse.move(300, 42);
        await page.screenshot(artifactPath(`controls-${ctx.engineName}-sync-on.png`));
        // The face is a translated text: a later language change rewrites it.
        await page.evaluate(() => window.__setLanguage("fr"));
        assert.equal((await shown(page)).face, texts.LABELS["label.on"].fr);
        await page.evaluate(() => window.__setLanguage("en"));
      }

      await page.mouse.click(face.x, face.y);
      await waitFor(page, () => !document.getElementById("sync").classList.contains("active"), { what: "SYNC off" });
      if (glides) await settle(page);
      now = await shown(page);
      assert.deepEqual([now.face, now.faceKey, now.text.time], [off, "label.off", "500 ms"], lang);
      if (glides) assertNear(now.arc.time, timeNorm(500), 0.001, "arc back at the time");

      const traffic = await relayTraffic(page, "__juce__togglesync", mark);
      assert.deepEqual(
        traffic.map((m) => [m.type, m.value]),
        [
          ["valueChanged", true],
          ["valueChanged", false],
        ],
        lang,
      );
      assert.deepEqual(await sliderGestures(page), [], `${lang}: the toggle opens no gesture`);
    }
  });

  test("read-outs: milliseconds, divisions and rounded percentages", async () => {
    const page = await open(ctx);
    await settle(page);
    const CASES = [
      ["time", 1, "1 ms"],
      ["time", 2000, "2000 ms"],
      ["time", 123.4, "123 ms"],
      ["time", 500, "500 ms"],
      ["feedback", 29.5, "30%"],
      ["feedback", 29.4, "29%"],
      ["spread", 0, "0%"],
      ["mod", 100, "100%"],
      ["wet", 0.5, "1%"],
      ["dry", 66.6, "67%"],
    ];
    for (const [knob, plain, text] of CASES) {
      // A host change is written at once: no waiting, no animation for text.
      const readout = await page.evaluate(
        (k, v) => {
          window.__fake.setParameter(k, v);
          return document.getElementById(`${k}-value`).textContent;
        },
        knob,
        plain,
      );
      assert.equal(readout, text, `${knob} = ${plain}`);
    }
    // Division names, clamped into the table whatever the relay says.
    await page.evaluate(() => window.__fake.setToggle("sync", true));
    for (const [index, name] of DIVISIONS.entries()) {
      const readout = await page.evaluate((i) => {
        window.__fake.setCombo("division", i);
        return document.getElementById("time-value").textContent;
      }, index);
      assert.equal(readout, name, `division ${index}`);
    }
    const clamped = await page.evaluate(() => {
      const out = [];
      for (const value of [1.2, -0.3]) {
        window.__fake.emit("__juce__comboBoxdivision", { eventType: "valueChanged", value });
        out.push(document.getElementById("time-value").textContent);
      }
      return out;
    });
    assert.deepEqual(clamped, ["1/16(5)", "1/4"]);
  });

  test("read-outs round exact halves up, whatever the binary fraction they arrive as", async () => {
    const page = await open(ctx);
    await settle(page);
    // Halves that come out a hair below .5 after normalising and scaling back.
    const CASES = [
      ["feedback", 14.5, "15%"],
      ["spread", 28.5, "29%"],
      ["mod", 56.5, "57%"],
      ["wet", 57.5, "58%"],
      ["dry", 0.5, "1%"],
      ["feedback", 99.5, "100%"],
      ["time", 127.5, "128 ms"],
      ["time", 251.5, "252 ms"],
      ["time", 1.5, "2 ms"],
      ["time", 1999.5, "2000 ms"],
      // and what lies just below a half still rounds down
      ["feedback", 14.4, "14%"],
      ["time", 127.4, "127 ms"],
    ];
    const shownNow = await page.evaluate(
      (cases) =>
        cases.map(([knob, plain]) => {
          window.__fake.setParameter(knob, plain);
          return document.getElementById(`${knob}-value`).textContent;
        }),
      CASES,
    );
    assert.deepEqual(
      CASES.map(([knob, plain], i) => [knob, plain, shownNow[i]]),
      CASES.map(([knob, plain, text]) => [knob, plain, text]),
    );
  });

  test("priming: markup defaults until the first report, arcs placed without a sweep, later changes glide", async () => {
    const PARAMETERS = { time: 1500, feedback: 55, spread: 20, mod: 40, wet: 65, dry: 80 };
    const TEXTS = { time: "1500 ms", feedback: "55%", spread: "20%", mod: "40%", wet: "65%", dry: "80%" };
    const norm = (k) => (k === "time" ? timeNorm(PARAMETERS.time) : PARAMETERS[k] / 100);
    for (const held of [true, false]) {
      const what = held ? "held first report" : "immediate first report";
      const page = await open(ctx, { parameters: PARAMETERS, holdInitialUpdates: held, prelude: WRITE_RECORDER });
      if (held) {
        await sleep(300);
        const before = await shown(page);
        assert.deepEqual(before.text, MARKUP_READOUTS, what);
        for (const k of KNOBS) assert.equal(before.arc[k], 0, `${what}: ${k} arc empty`);
        assert.deepEqual(await page.evaluate(() => window.__arcWrites), [], `${what}: no arc drawn`);
        await page.evaluate(() => window.__fake.releaseInitialUpdates());
      }
      await waitFor(
        page,
        () =>
          document.getElementById("dry-value").textContent === "80%" &&
          document.getElementById("time-value").textContent === "1500 ms",
        { what: "the first reports" },
      );
      await settle(page);
      const history = await page.evaluate(() => {
        const arcs = {};
        const writes = window.__arcWrites;
        for (const [i, w] of writes.entries()) {
          const next = writes.slice(i + 1).find((x) => x.id === w.id);
          (arcs[w.id] ??= []).push(next ? next.old : document.getElementById(w.id).getAttribute("stroke-dashoffset"));
        }
        const readouts = {};
        for (const w of window.__textWrites) (readouts[w.id] ??= []).push(w.text);
        return { arcs, readouts };
      });
      const distinct = (list) => list.filter((v, i) => i === 0 || v !== list[i - 1]);
      for (const k of KNOBS) {
        const arc = distinct(history.arcs[`${k}-vine`] ?? []).map(Number);
        assert.equal(arc.length, 1, `${what}: ${k} arc drawn straight at its value, not swept: ${arc}`);
        assertNear(arc[0], ARC_LENGTH * (1 - norm(k)), 1e-3, `${what}: ${k} arc`);
        assert.deepEqual(
          distinct(history.readouts[`${k}-value`] ?? []),
          [TEXTS[k]],
          `${what}: ${k} read-out never shows anything else`,
        );
      }
      if (!held) continue;

      // A later change glides: 15% of the way per frame, the text at once.
      const frames0 = await page.evaluate(() => window.__frames.requested);
      const mark = await page.evaluate(() => window.__arcWrites.length);
      const textAtOnce = await page.evaluate(() => {
        window.__fake.setParameter("feedback", 95);
        return document.getElementById("feedback-value").textContent;
      });
      assert.equal(textAtOnce, "95%");
      await settle(page);
      const glide = await page.evaluate((from) => {
        const writes = window.__arcWrites.slice(from).filter((w) => w.id === "feedback-vine");
        return [
          ...writes.slice(1).map((w) => w.old),
          document.getElementById("feedback-vine").getAttribute("stroke-dashoffset"),
        ].map(Number);
      }, mark);
      const target = ARC_LENGTH * (1 - 0.95);
      const remaining = glide.map((v) => v - target);
      assert.ok(glide.length >= 10, `the arc glides over frames (${glide.length} writes)`);
      remaining.slice(1).forEach((r, i) => assertNear(r / remaining[i], 0.85, 0.002, `frame ${i + 1}`));
      assert.ok(Math.abs(remaining.at(-1)) <= 1e-4 * ARC_LENGTH, `comes to rest within 0.0001 (${remaining.at(-1)})`);
      const frames1 = await page.evaluate(() => window.__frames.requested);
      await sleep(300);
      assert.equal(
        await page.evaluate(() => window.__frames.requested),
        frames1,
        "the loop stops once the arc has arrived",
      );
      console.log(
        `[${ctx.engineName}] a 55% → 95% change: ${glide.length} arc writes, ${frames1 - frames0} frames asked for`,
      );
    }
  });

  test("opening with SYNC on: the division shows at once, the arc placed without a sweep", async () => {
    // JUCE answers the sliders' first requests before the switch's and the
    // division's: TIME must wait for all three.
    for (const held of [true, false]) {
      const what = held ? "held first reports" : "immediate first reports";
      const page = await open(ctx, {
        parameters: { time: 1500, sync: true, division: 4 },
        holdInitialUpdates: held,
        prelude: WRITE_RECORDER,
      });
      if (held) await page.evaluate(() => window.__fake.releaseInitialUpdates());
      await waitFor(page, () => document.getElementById("time-value").textContent === "1/8D", { what: "the division" });
      await settle(page);
      const history = await page.evaluate(() => ({
        texts: window.__textWrites.filter((w) => w.id === "time-value").map((w) => w.text),
        arcs: window.__arcWrites.filter((w) => w.id === "time-vine").length,
        offset: Number(document.getElementById("time-vine").getAttribute("stroke-dashoffset")),
      }));
      assert.deepEqual([...new Set(history.texts)], ["1/8D"], `${what}: the read-out shows only the division`);
      assert.equal(history.arcs, 1, `${what}: one arc write, no sweep`);
      assertNear(history.offset, ARC_LENGTH * (1 - 4 / 11), 1e-3, `${what}: arc at the division's place`);
    }
  });

  test("the page draws only what the relays report", async () => {
    const page = await open(ctx, { echo: { feedback: false, sync: false } });
    await settle(page);
    const square = await squareOf(page, "feedback");
    await page.mouse.move(square.x, square.y);
    await page.mouse.down();
    await page.mouse.move(square.x, square.y - 40);
    await page.mouse.up();
    await page.mouse.move(square.x, square.y);
    await wheel(page, 0, -100);
    const face = await boxOf(page, "#sync");
    await page.mouse.click(face.x, face.y);
    await waitFor(page, () => window.__fake.sent("sync").length > 0 && window.__fake.gestures("feedback").length >= 4, {
      what: "the drag, the notch and the click sent",
    });
    await sleep(300); // and no echo within 300 ms
    const sent = await page.evaluate(() => ({
      feedback: window.__fake.sent("feedback"),
      sync: window.__fake.sent("sync"),
    }));
    assert.ok(sent.feedback.length >= 2, `the page did send: ${sent.feedback}`);
    assert.deepEqual(sent.sync, [true]);
    let now = await shown(page);
    assert.equal(now.text.feedback, "30%", "an unreported value is not shown");
    assertNear(now.arc.feedback, 0.3, 1e-6, "nor drawn");
    assert.deepEqual([now.face, now.active, now.text.time], ["OFF", false, "500 ms"]);

    await page.evaluate(() => {
      window.__fake.setParameter("feedback", 70);
      window.__fake.setToggle("sync", true);
    });
    now = await shown(page);
    assert.deepEqual([now.text.feedback, now.face, now.active, now.text.time], ["70%", "ON", true, "1/8"]);
  });

  test("a missing relay leaves its control unbound and the others working", async () => {
    const PARAMETERS = { time: 1500, sync: true, division: 4, feedback: 55, spread: 20, mod: 40, wet: 65, dry: 80 };
    const CASES = [
      // omitted relay, what the page then shows, knob dragged, relay that drag uses
      ["feedback", { feedback: "30%", time: "1/8D", face: "ON" }, "feedback", null],
      ["time", { time: "500 ms", feedback: "55%", face: "ON" }, "time", null],
      ["sync", { time: "1500 ms", face: "OFF" }, "time", "__juce__slidertime"],
      ["division", { time: "1500 ms", face: "ON" }, "time", "__juce__slidertime"],
      ["dry", { dry: "100%", wet: "65%" }, "dry", null],
    ];
    for (const [omitted, expected, knob, relay] of CASES) {
      const page = await open(ctx, { parameters: PARAMETERS, omitRelays: [omitted] });
      await waitFor(page, () => document.getElementById("mod-value").textContent === "40%", {
        what: "the bound knobs",
      });
      await settle(page);
      const now = await shown(page);
      for (const [key, text] of Object.entries(expected)) {
        assert.equal(key === "face" ? now.face : now.text[key], text, `without ${omitted}: ${key}`);
      }
      if (omitted in MARKUP_READOUTS) assert.equal(now.arc[omitted], 0, `without ${omitted}: its arc stays empty`);

      const square = await squareOf(page, knob);
      const mark = await messageCount(page);
      await page.mouse.move(square.x, square.y);
      await page.mouse.down();
      await page.mouse.move(square.x, square.y - 20);
      await page.mouse.up();
      await page.mouse.move(square.x, square.y);
      await wheel(page, 0, -100);
      if (relay !== null) {
        await waitFor(page, (from) => window.__fake.messages.slice(from).length > 0, {
          arg: mark,
          what: `traffic without ${omitted}`,
        });
      }
      await sleep(250); // nothing (else) within 250 ms
      const traffic = await page.evaluate((from) => window.__fake.messages.slice(from).map((m) => m.eventId), mark);
      if (relay === null) assert.deepEqual(traffic, [], `without ${omitted}: the ${knob} knob does nothing`);
      else
        assert.ok(
          traffic.length > 0 && traffic.every((id) => id === relay),
          `without ${omitted}: ${JSON.stringify(traffic)}`,
        );

      // Another knob still works.
      const other = await squareOf(page, "spread");
      await page.mouse.move(other.x, other.y);
      await page.mouse.down();
      await page.mouse.move(other.x, other.y - 20);
      await page.mouse.up();
      await waitFor(page, () => document.getElementById("spread-value").textContent === "30%", {
        what: `spread without ${omitted}`,
      });

      const faults = (await consoleLines(page)).filter((l) => !l.startsWith("log:"));
      assert.deepEqual(faults, [], `without ${omitted}: console`);
      assert.deepEqual(await page.evaluate(() => window.__fake.errors), [], `without ${omitted}: errors`);
    }
  });

  test("nothing redraws while nothing changes, with the meter fed 30 times a second", async (t) => {
    const page = await open(ctx);
    await waitFor(page, () => document.getElementById("versionLabel").textContent !== "", { what: "the version" });
    await settle(page);
    const QUIET_CALLS = 30;
    const figures = await page.evaluate(
      (quietCalls) =>
        new Promise((resolve) => {
          const times = [];
          let watch = null;
          const feed = () => {
            times.push(performance.now());
            window.updateLEDMeter(0.05);
            // The first call paints; the quiet stretch starts after the second.
            if (times.length === 2) {
              const mutations = [];
              const observer = new MutationObserver((records) => {
                for (const r of records)
                  mutations.push(
                    `${r.type} ${r.target.nodeName}#${r.target.id || ""}.${r.target.className || ""} ${r.attributeName || ""}`,
                  );
              });
              observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
              watch = {
                observer,
                mutations,
                frames: { ...window.__frames },
                lit: document.querySelectorAll(".led-segment[class*=active]").length,
              };
            } else if (times.length === 2 + quietCalls) {
              clearInterval(feeder);
              const { observer, mutations, frames, lit } = watch;
              mutations.push(...observer.takeRecords().map((r) => r.type));
              observer.disconnect();
              const quiet = times.slice(1);
              resolve({
                intervals: quiet.slice(1).map((time, i) => time - quiet[i]),
                mutations,
                framesRequested: window.__frames.requested - frames.requested,
                framesRan: window.__frames.ran - frames.ran,
                lit,
              });
            }
          };
          const feeder = setInterval(feed, 1000 / 30);
        }),
      QUIET_CALLS,
    );
    const sorted = figures.intervals.slice().sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    const line =
      `[${ctx.engineName}] quiet stretch: ${QUIET_CALLS} meter calls, median ${median.toFixed(1)} ms apart ` +
      `(longest ${sorted.at(-1).toFixed(1)}), ${figures.mutations.length} mutations, ` +
      `${figures.framesRequested} frames requested, ${figures.framesRan} frame callbacks run, ${figures.lit} segments lit`;
    console.log(line);
    t.diagnostic(line);
    assert.equal(figures.lit, 7, "the meter shows the level");
    // Fed as the plug-in feeds it: calls about 33 ms apart, none a long pause.
    assert.equal(figures.intervals.length, QUIET_CALLS);
    const intervals = figures.intervals.map((ms) => ms.toFixed(1)).join(" ");
    assert.ok(Math.abs(median - 1000 / 30) <= 8, `calls about 33 ms apart: ${intervals}`);
    assert.ok(sorted.at(-1) <= 150, `no call more than 150 ms after the last: ${intervals}`);
    assert.deepEqual(figures.mutations, []);
    assert.equal(figures.framesRequested, 0);
    assert.equal(figures.framesRan, 0);
  });
});
