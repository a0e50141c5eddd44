// The butterfly echoes and the output meter on the running page, in each
// engine, driven by the fake's host-side changes and the meter's calls.
import { test } from "node:test";
import assert from "node:assert/strict";
import { forEachEngine, consoleLines } from "./support/panel.mjs";
import { waitFor } from "./support/wait.mjs";

const timeNorm = (ms) => (ms - 1) / 1999;
// How strong one copy is for a WET value.
const strengthOf = (wet) => 0.02 + (wet / 100) * 0.98;

// The echoes as the engine computes them: top in px, opacity.
function echoesOf(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#butterfly-echoes > .butterfly-echo")].map((echo) => {
      const style = getComputedStyle(echo);
      return { top: parseFloat(style.top), opacity: parseFloat(style.opacity) };
    }),
  );
}

// Host-side changes, then the echoes in the same task: a change shows at once.
function changeThenRead(page, changes) {
  return page.evaluate((list) => {
    for (const [kind, name, value] of list) {
      if (kind === "toggle") window.__fake.setToggle(name, value);
      else if (kind === "combo") window.__fake.setCombo(name, value);
      else window.__fake.setParameter(name, value);
    }
    return [...document.querySelectorAll("#butterfly-echoes > .butterfly-echo")].map((echo) => {
      const style = getComputedStyle(echo);
      return { top: parseFloat(style.top), opacity: parseFloat(style.opacity) };
    });
  }, changes);
}

function assertOpacities(echoes, whole, share, strength, what) {
  assert.equal(echoes.length, 20, what);
  echoes.forEach(({ opacity }, i) => {
    const expected = i < whole ? strength : i === whole ? share * strength : 0;
    assert.ok(Math.abs(opacity - expected) < 1e-3, `${what}: echo ${i} opacity ${opacity}, expected ${expected}`);
  });
}

function assertSpacing(echoes, shift, what) {
  assert.equal(echoes.length, 20, what);
  echoes.forEach(({ top }, i) => {
    const expected = -520 + (i + 1) * shift;
    assert.ok(
      Math.abs(top - expected) < 0.02,
      `${what}: echo ${i} top ${top}, expected ${expected} (${shift} px apart)`,
    );
  });
}

// The meter's segments by data-index: lit class or "", and where they stand.
function meterOf(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#led-meter > .led-segment")].map((segment) => ({
      index: Number(segment.dataset.index),
      lit: ["active-low", "active-mid", "active-high"].filter((c) => segment.classList.contains(c)).join(" "),
      y: segment.getBoundingClientRect().top,
    })),
  );
}

// What k lit segments look like, bottom first.
const litPattern = (k) =>
  Array.from({ length: 14 }, (_, i) => (i >= k ? "" : i < 5 ? "active-low" : i < 10 ? "active-mid" : "active-high"));

// The lowest level that lights k segments, to four decimals.
const THRESHOLDS = [
  0.0034, 0.0073, 0.0119, 0.0173, 0.0237, 0.0312, 0.0401, 0.0506, 0.0629, 0.0774, 0.0946, 0.1148, 0.1386, 0.1667,
];

forEachEngine((ctx) => {
  test("echo count follows FEEDBACK and strength follows WET", async () => {
    const page = await ctx.open();
    // Answered after every relay's first report.
    await waitFor(page, () => document.getElementById("versionLabel").textContent !== "", {
      what: "the first reports",
    });
    // The defaults, 30% and 30%: six copies.
    assertOpacities(await echoesOf(page), 6, 0, strengthOf(30), "at the defaults");

    const CASES = [
      // feedback, wet, whole copies, share of the next one
      [0, 30, 0, 0],
      [30, 30, 6, 0],
      [35, 30, 7, 0],
      [37.5, 30, 7, 0.5],
      [2.5, 100, 0, 0.5],
      [52.5, 0, 10, 0.5],
      [100, 0, 20, 0],
      [100, 100, 20, 0],
      [99, 100, 19, 0.8],
    ];
    for (const [feedback, wet, whole, share] of CASES) {
      const echoes = await changeThenRead(page, [
        ["slider", "wet", wet],
        ["slider", "feedback", feedback],
      ]);
      assertOpacities(echoes, whole, share, strengthOf(wet), `FEEDBACK ${feedback}, WET ${wet}`);
    }
    // WET alone re-weighs the copies present.
    assertOpacities(await changeThenRead(page, [["slider", "wet", 0]]), 19, 0.8, 0.02, "WET back to 0");

    // Copies are only moved and faded: never scaled, tinted or blurred.
    const looks = await page.evaluate(() => {
      const echo = getComputedStyle(document.querySelector(".butterfly-echo"));
      const base = getComputedStyle(document.querySelector(".butterfly-overlay"));
      return [
        [echo.transform, echo.filter, echo.mixBlendMode, echo.width, echo.height, echo.left, echo.backgroundImage],
        [base.transform, base.filter, base.mixBlendMode, base.width, base.height, base.left, base.backgroundImage],
      ];
    });
    assert.deepEqual(looks[0], looks[1]);
  });

  test("echo spacing follows TIME, or under SYNC the division capped at a quarter note", async () => {
    const page = await ctx.open();
    // Answered after every relay's first report.
    await waitFor(page, () => document.getElementById("versionLabel").textContent !== "", {
      what: "the first reports",
    });
    assertSpacing(await echoesOf(page), 5 + timeNorm(500) * 25, "TIME's default 500 ms");
    const STEPS = [
      // changes in order, the spacing after them
      [[["slider", "time", 1]], 5],
      [[["slider", "time", 2000]], 30],
      [[["slider", "time", 500]], 11.2406],
      [
        [
          ["combo", "division", 0],
          ["toggle", "sync", true],
        ],
        30,
      ], // 1/4
      [[["combo", "division", 3]], 30], // 1/4D: 1.5 capped at 1
      [[["combo", "division", 8]], 9.175], // 1/16T
      [[["combo", "division", 11]], 10], // 1/16(5)
      [[["slider", "time", 1900]], 10], // TIME under SYNC leaves the division's spacing
      [[["toggle", "sync", false]], 5 + timeNorm(1900) * 25],
      [[["slider", "time", 1]], 5],
    ];
    for (const [changes, shift] of STEPS) {
      assertSpacing(await changeThenRead(page, changes), shift, JSON.stringify(changes));
    }
  });

  test("missing relays: no feedback, no echoes; no wet, faint copies; no time, closest spacing", async () => {
    const CASES = [
      // omitted relay, parameters, echo count, whole copies, strength, spacing
      ["feedback", { wet: 100 }, 0],
      ["wet", { feedback: 30 }, 20, 6, 0.02, 5 + timeNorm(500) * 25],
      ["time", { time: 2000, feedback: 100, wet: 100 }, 20, 20, 1, 5],
      ["division", { time: 1, sync: true, division: 0, feedback: 100, wet: 100 }, 20, 20, 1, 5],
    ];
    for (const [omitted, parameters, count, whole, strength, shift] of CASES) {
      const page = await ctx.open({ parameters, omitRelays: [omitted] });
      await waitFor(page, () => document.getElementById("versionLabel").textContent !== "", {
        what: "the first reports",
      });
      const echoes = await echoesOf(page);
      assert.equal(echoes.length, count, `without ${omitted}`);
      if (count > 0) {
        assertOpacities(echoes, whole, 0, strength, `without ${omitted}`);
        assertSpacing(echoes, shift, `without ${omitted}`);
      }
      assert.deepEqual(await page.evaluate(() => window.__fake.errors), [], `without ${omitted}`);
    }
  });

  test("the meter lights segments by level, bottom first, in three colours", async () => {
    const page = await ctx.open();
    const segments = await meterOf(page);
    assert.deepEqual(
      segments.map((s) => s.index),
      [...Array(14).keys()],
    );
    for (let i = 1; i < 14; i++)
      assert.ok(segments[i].y < segments[i - 1].y, `segment ${i} stands above segment ${i - 1}`);
    assert.deepEqual(
      segments.map((s) => s.lit),
      litPattern(0),
      "nothing lit before the first call",
    );

    const CASES = [
      [0.05, 7],
      [0, 0],
      [1 / 6, 14],
      [-0.5, 0],
      [1, 14],
      [Number.MIN_VALUE, 0],
      [2.5, 14],
      // each threshold, just at and just below it
      ...THRESHOLDS.flatMap((level, i) => [
        [level, i + 1],
        [Math.round((level - 0.0001) * 1e4) / 1e4, i],
      ]),
    ];
    for (const [level, lit] of CASES) {
      const shown = await page.evaluate((value) => {
        window.updateLEDMeter(value);
        return [...document.querySelectorAll("#led-meter > .led-segment")].map((segment) =>
          ["active-low", "active-mid", "active-high"].filter((c) => segment.classList.contains(c)).join(" "),
        );
      }, level);
      assert.deepEqual(shown, litPattern(lit), `level ${level}`);
    }
  });

  test("meter calls that light as many segments as before change nothing on the page", async () => {
    const page = await ctx.open();
    const records = await page.evaluate(() => {
      window.updateLEDMeter(0.05);
      const seen = [];
      const observer = new MutationObserver((list) => seen.push(...list.map((r) => `${r.type} ${r.attributeName}`)));
      observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
      // All light seven.
      for (const level of [0.05, 0.041, 0.0401, 0.0505, 0.045]) window.updateLEDMeter(level);
      const quiet = [...seen, ...observer.takeRecords().map((r) => `${r.type} ${r.attributeName}`)];
      window.updateLEDMeter(0.0506); // eight
      const changed = observer.takeRecords().length;
      observer.disconnect();
      return { quiet, changed };
    });
    assert.deepEqual(records.quiet, []);
    assert.ok(records.changed > 0, "a change of count does redraw");
    assert.deepEqual(
      (await meterOf(page)).map((s) => s.lit),
      litPattern(8),
    );
  });

  test("a meter call before the page has loaded is ignored without error", async () => {
    // The plug-in's call, guarded as it sends it, at the earliest moments it can land.
    const prelude = `
      window.__early = [];
      const call = (when) => {
        try {
          if (typeof updateLEDMeter === "function") updateLEDMeter(0.5);
          window.__early.push([when, typeof window.updateLEDMeter, document.querySelectorAll(".led-segment").length, "ok"]);
        } catch (error) {
          window.__early.push([when, typeof window.updateLEDMeter, -1, String(error)]);
        }
      };
      call("before the page's scripts");
      document.addEventListener("DOMContentLoaded", () => call("before the page's set-up"));`;
    const page = await ctx.open({ prelude });
    assert.deepEqual(await page.evaluate(() => window.__early), [
      ["before the page's scripts", "undefined", 0, "ok"],
      ["before the page's set-up", "function", 0, "ok"],
    ]);
    assert.deepEqual(
      (await meterOf(page)).map((s) => s.lit),
      litPattern(0),
      "the early call lit nothing",
    );
    // The ignored call left no trace: the same level paints now.
    await page.evaluate(() => window.updateLEDMeter(0.5));
    assert.deepEqual(
      (await meterOf(page)).map((s) => s.lit),
      litPattern(14),
    );
    assert.deepEqual(await page.evaluate(() => window.__fake.errors), []);
    assert.deepEqual(
      (await consoleLines(page)).filter((l) => l.startsWith("error:")),
      [],
    );
  });
});
