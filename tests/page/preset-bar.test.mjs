// The preset bar: stepping, the dropdown, the native dialogs, failures and
// races with a slow plug-in side, in each engine, through real clicks.
import { test } from "node:test";
import assert from "node:assert/strict";
import { forEachEngine, consoleLines } from "./support/panel.mjs";
import { artifactPath } from "./support/engines.mjs";
import { sleep, waitFor } from "./support/wait.mjs";

// The fake's list, already in its order.
const FAKE_LIST = ["Clean Repeat", "Default", "Dotted Eighth", "Long Ambient", "Tape Echo"];

const HEADER = { en: "Presets", fr: "Préréglages", "zh-Hans": "预设" };
const EMPTY_ROW = { en: "No presets available", fr: "Aucun préréglage disponible", "zh-Hans": "没有可用预设" };
const SAVE_DIALOG = {
  en: ["Save Preset", "Enter a name for this preset:", "Save", "Cancel"],
  fr: ["Enregistrer le préréglage", "Nom de ce préréglage :", "Enregistrer", "Annuler"],
  "zh-Hans": ["保存预设", "输入此预设的名称：", "保存", "取消"],
};

const ROW = "preset-dropdown-item";
const rowsOf = (names, current) => names.map((n) => [n === current ? `${ROW} active` : ROW, n]);

function barState(page) {
  return page.evaluate(() => {
    const dropdown = document.getElementById("presetDropdown");
    return {
      name: document.getElementById("presetName").textContent,
      open: dropdown.classList.contains("show"),
      rows: [...dropdown.children].map((el) => [el.className, el.textContent]),
    };
  });
}

const callCount = (page) => page.evaluate(() => window.__fake.calls.length);
const callsSince = (page, mark) =>
  page.evaluate((m) => window.__fake.calls.slice(m).map((c) => [c.name, c.params]), mark);
const presetLines = async (page) => (await consoleLines(page)).filter((l) => l.includes("[PresetManager]"));

async function click(page, selector) {
  const { x, y } = await page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, selector);
  await page.mouse.click(x, y);
}

async function clickRow(page, text) {
  const point = await page.evaluate((t) => {
    const row = [...document.querySelectorAll("#presetDropdown > *")].find((el) => el.textContent === t);
    if (!row) return null;
    const r = row.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, text);
  assert.ok(point, `no row ${text}`);
  await page.mouse.click(point.x, point.y);
}

const isOpen = (page) =>
  waitFor(page, () => document.getElementById("presetDropdown").classList.contains("show"), { what: "the list open" });
const isClosed = (page) =>
  waitFor(page, () => !document.getElementById("presetDropdown").classList.contains("show"), {
    what: "the list closed",
  });
const nameIs = (page, name) =>
  waitFor(page, `document.getElementById("presetName").textContent === ${JSON.stringify(name)}`, {
    what: `the name ${name}`,
  });

// The first refresh has answered (the buttons are bound before it starts).
async function ready(page, nativeCalls = 1) {
  await waitFor(page, `window.__fake.calls.filter((c) => c.name === "getPresetList").length >= ${nativeCalls}`, {
    what: "the first refresh",
  });
  await sleep(60);
}

async function chooseLanguage(page, code) {
  await page.evaluate((value) => {
    const select = document.getElementById("lang-select");
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  }, code);
}

// Every text the name takes from now on, repeats folded.
function recordNames(page) {
  return page.evaluate(() => {
    const name = document.getElementById("presetName");
    window.__names = [];
    new MutationObserver(() => {
      if (window.__names.at(-1) !== name.textContent) window.__names.push(name.textContent);
    }).observe(name, { childList: true, characterData: true, subtree: true });
  });
}

// Every state the dropdown shows while open, as its rows.
function recordShownLists(page) {
  return page.evaluate(() => {
    const dropdown = document.getElementById("presetDropdown");
    window.__shown = [];
    new MutationObserver(() => {
      if (dropdown.classList.contains("show")) window.__shown.push([...dropdown.children].map((el) => el.textContent));
    }).observe(dropdown, { childList: true, attributes: true, subtree: true, characterData: true });
  });
}

forEachEngine((ctx) => {
  test("< and > select a neighbour on the native side, then load it", async () => {
    const page = await ctx.open();
    await ready(page);
    const steps = [
      ["#nextPreset", "selectNextPreset", "Dotted Eighth"],
      ["#prevPreset", "selectPreviousPreset", "Default"],
      ["#prevPreset", "selectPreviousPreset", "Clean Repeat"],
      ["#prevPreset", "selectPreviousPreset", "Tape Echo"],
    ];
    for (const [button, select, name] of steps) {
      const mark = await callCount(page);
      await click(page, button);
      await nameIs(page, name);
      await sleep(60);
      // The list is not re-read on a step.
      assert.deepEqual(
        await callsSince(page, mark),
        [
          [select, []],
          ["loadPreset", [name]],
        ],
        `${button} to ${name}`,
      );
    }
    assert.deepEqual(await page.evaluate(() => window.__fake.parameters().time), 400, "Tape Echo's values applied");
  });

  test("a step with no neighbour does nothing", async () => {
    const page = await ctx.open({
      functions: { selectNextPreset: { result: "" }, selectPreviousPreset: { result: null } },
    });
    await ready(page);
    for (const [button, select] of [
      ["#nextPreset", "selectNextPreset"],
      ["#prevPreset", "selectPreviousPreset"],
    ]) {
      const mark = await callCount(page);
      await click(page, button);
      await waitFor(
        page,
        ([from, name]) => window.__fake.calls.slice(from).some((c) => c.name === name && c.answered),
        {
          arg: [mark, select],
          what: `${select} answered`,
        },
      );
      await sleep(150); // and no load follows
      assert.deepEqual(await callsSince(page, mark), [[select, []]], button);
      assert.equal((await barState(page)).name, "Default", button);
    }
    assert.deepEqual(await presetLines(page), []);
  });

  for (const lang of ["en", "fr", "zh-Hans"]) {
    test(`the dropdown (${lang}): read afresh on opening, header then the names in the list's order, current active`, async () => {
      const page = await ctx.open({ language: lang });
      await waitFor(page, `document.documentElement.lang === ${JSON.stringify(lang)}`, { what: lang });
      await ready(page);
      // The disk changed since the bar was last read: a new order, a new current.
      const list = ["Zeta Wash", "alpha", "Default", "Écho lent", "回声 1"];
      await page.evaluate((names) => {
        window.__fake.presets.names = names;
        window.__fake.presets.current = "Écho lent";
      }, list);

      const mark = await callCount(page);
      await click(page, "#presetName");
      await isOpen(page);
      assert.deepEqual(await callsSince(page, mark), [
        ["getCurrentPreset", []],
        ["getPresetList", []],
      ]);
      assert.deepEqual(await barState(page), {
        name: "Écho lent",
        open: true,
        rows: [["preset-dropdown-header", HEADER[lang]], ...rowsOf(list, "Écho lent")],
      });
      const looks = await page.evaluate(() => {
        const style = (s) => getComputedStyle(document.querySelector(s));
        return [
          style(".preset-dropdown-header").textTransform,
          style(".preset-dropdown-item.active").fontWeight,
          style(".preset-dropdown-item:not(.active)").fontWeight,
        ];
      });
      assert.deepEqual(looks, ["uppercase", "700", "400"]);
      if (lang === "en") await page.screenshot(artifactPath(`preset-dropdown-${ctx.engineName}.png`));

      // A row loads its preset and closes the list.
      const before = await callCount(page);
      await clickRow(page, "Zeta Wash");
      await isClosed(page);
      await nameIs(page, "Zeta Wash");
      assert.deepEqual(await callsSince(page, before), [["loadPreset", ["Zeta Wash"]]]);

      // The name opens and closes it.
      await click(page, "#presetName");
      await isOpen(page);
      assert.deepEqual((await barState(page)).rows.slice(1), rowsOf(list, "Zeta Wash"));
      await click(page, "#presetName");
      await isClosed(page);
    });
  }

  test("no presets: only the italic empty row; header and empty row keep the list open and follow the language", async () => {
    const page = await ctx.open({ presets: { names: [], current: "" } });
    await ready(page);
    await click(page, "#presetName");
    await isOpen(page);
    assert.deepEqual(await barState(page), { name: "Default", open: true, rows: [[`${ROW} empty`, EMPTY_ROW.en]] });
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.querySelector(".preset-dropdown-item.empty")).fontStyle),
      "italic",
    );
    await clickRow(page, EMPTY_ROW.en);
    await sleep(100);
    assert.equal((await barState(page)).open, true, "a click on the empty row");
    for (const lang of ["fr", "zh-Hans", "en"]) {
      await chooseLanguage(page, lang);
      assert.deepEqual((await barState(page)).rows, [[`${ROW} empty`, EMPTY_ROW[lang]]], lang);
    }

    await page.evaluate(() => {
      window.__fake.presets.names = ["Default", "Tape Echo"];
    });
    await click(page, "#presetName");
    await isClosed(page);
    await click(page, "#presetName");
    await isOpen(page);
    await clickRow(page, HEADER.en);
    await sleep(100);
    assert.equal((await barState(page)).open, true, "a click on the header");
    for (const lang of ["fr", "zh-Hans"]) {
      await chooseLanguage(page, lang);
      assert.deepEqual(
        (await barState(page)).rows,
        [["preset-dropdown-header", HEADER[lang]], ...rowsOf(["Default", "Tape Echo"], "Default")],
        lang,
      );
    }
  });

  test("a click anywhere outside closes the list, on <, >, Load and Save as well", async () => {
    // The buttons' own actions never finish, so only the outside click can close it.
    const never = { never: true };
    const page = await ctx.open({
      functions: {
        selectNextPreset: never,
        selectPreviousPreset: never,
        loadPresetFromFile: never,
        savePresetWithDialog: never,
      },
    });
    await ready(page);
    for (const target of [
      "#prevPreset",
      "#nextPreset",
      "#loadPreset",
      "#savePreset",
      ".title",
      "#feedback-container .knob-label",
      "#led-meter",
    ]) {
      await click(page, "#presetName");
      await isOpen(page);
      await click(page, target);
      await isClosed(page).catch(() => assert.fail(`a click on ${target} left the list open`));
    }
  });

  test("Save sends the dialog texts of the language shown; success shows the name and re-reads the list", async () => {
    const page = await ctx.open();
    await ready(page);
    for (const lang of ["en", "fr", "zh-Hans"]) {
      await chooseLanguage(page, lang);
      const name = `Mine ${lang}`;
      await page.evaluate((n) => {
        window.__fake.presets.dialogName = n;
      }, name);
      await click(page, "#presetName");
      await isOpen(page);
      const mark = await callCount(page);
      await click(page, "#savePreset");
      await nameIs(page, name);
      await sleep(60);
      assert.deepEqual(
        await callsSince(page, mark),
        [
          ["savePresetWithDialog", SAVE_DIALOG[lang]],
          ["getCurrentPreset", []],
          ["getPresetList", []],
        ],
        lang,
      );
      assert.equal((await barState(page)).open, false);
    }
    // The list read back holds the saved names.
    await click(page, "#presetName");
    await isOpen(page);
    assert.deepEqual(
      (await barState(page)).rows.slice(1).map(([, n]) => n),
      [...FAKE_LIST.slice(0, 4), "Mine en", "Mine fr", "Mine zh-Hans", ...FAKE_LIST.slice(4)],
    );
    assert.deepEqual(await presetLines(page), []);
  });

  test("a cancelled save dialog changes nothing", async () => {
    const page = await ctx.open({ presets: { dialogName: null, current: "Tape Echo" } });
    await ready(page);
    await recordNames(page);
    const mark = await callCount(page);
    await click(page, "#savePreset");
    await waitFor(page, (from) => window.__fake.calls.slice(from).some((c) => c.answered), {
      arg: mark,
      what: "the dialog answered",
    });
    await sleep(200); // and nothing follows
    assert.deepEqual(await callsSince(page, mark), [["savePresetWithDialog", SAVE_DIALOG.en]]);
    assert.deepEqual(await page.evaluate(() => window.__names), []);
    assert.equal((await barState(page)).name, "Tape Echo");
  });

  // [case, fake config, names shown after the click, native calls after the click]
  const LOAD_CASES = [
    [
      "a file with a name",
      { presets: { fileName: "Tape Echo" } },
      ["Tape Echo"],
      ["loadPresetFromFile", "getCurrentPreset", "getPresetList"],
    ],
    [
      "a file without a name: a stand-in until the refresh answers",
      {
        functions: {
          loadPresetFromFile: { result: { success: true, name: "" } },
          getCurrentPreset: { results: ["Default", "Long Ambient"], delayMs: 200 },
        },
      },
      ["Loaded Preset", "Long Ambient"],
      ["loadPresetFromFile", "getCurrentPreset", "getPresetList"],
    ],
    ["a cancelled file dialog", { presets: { fileName: null } }, [], ["loadPresetFromFile"]],
  ];
  for (const [what, config, names, nativeCalls] of LOAD_CASES) {
    test(`Load: ${what}`, async () => {
      const page = await ctx.open(config);
      await ready(page);
      await recordNames(page);
      const mark = await callCount(page);
      await click(page, "#loadPreset");
      // Every call answered and every name shown; then nothing more within 150 ms.
      await waitFor(
        page,
        ([from, count, shown]) => {
          const made = window.__fake.calls.slice(from);
          return made.length === count && made.every((c) => c.answered) && window.__names.length === shown;
        },
        { arg: [mark, nativeCalls.length, names.length], what: `${nativeCalls.join(", ")} answered` },
      );
      await sleep(150);
      assert.deepEqual(await page.evaluate(() => window.__names), names);
      assert.deepEqual(
        (await callsSince(page, mark)).map(([n]) => n),
        nativeCalls,
      );
      assert.equal((await barState(page)).name, names.at(-1) ?? "Default");
      assert.deepEqual(await presetLines(page), []);
    });
  }

  test("a native call that throws is logged and changes nothing", async () => {
    const page = await ctx.open({
      presets: { current: "Long Ambient" },
      functions: {
        selectNextPreset: { throws: "no next" },
        selectPreviousPreset: { throws: "no previous" },
        savePresetWithDialog: { throws: "no save dialog" },
        loadPresetFromFile: { throws: "no file dialog" },
        loadPreset: { throws: "no load" },
      },
    });
    await ready(page);
    await nameIs(page, "Long Ambient");
    const actions = [
      ["#nextPreset", "selectNext failed: Error: no next"],
      ["#prevPreset", "selectPrevious failed: Error: no previous"],
      ["#savePreset", "saveWithDialog failed: Error: no save dialog"],
      ["#loadPreset", "loadFromFile failed: Error: no file dialog"],
      ["row Tape Echo", "Load failed: Error: no load"],
    ];
    for (const [target, message] of actions) {
      const seen = (await presetLines(page)).length;
      if (target.startsWith("row ")) {
        await click(page, "#presetName");
        await isOpen(page);
        await clickRow(page, target.slice(4));
      } else {
        await click(page, target);
      }
      await waitFor(page, (n) => window.__fake.console.filter((l) => l.text.includes("[PresetManager]")).length > n, {
        arg: seen,
        what: `the error of ${target}`,
      });
      await sleep(150); // and nothing more
      assert.deepEqual((await presetLines(page)).slice(seen), [`error: [PresetManager] ${message}`], target);
      const state = await barState(page);
      assert.equal(state.name, "Long Ambient", target);
      if (target.startsWith("row ")) assert.equal(state.open, true, "the list stays open after a failed load");
    }
    assert.deepEqual(await page.evaluate(() => window.__fake.errors), []);
  });

  test("a load answering false leaves the name and an open list", async () => {
    const page = await ctx.open({ functions: { loadPreset: { result: false } } });
    await ready(page);
    await click(page, "#presetName");
    await isOpen(page);
    await clickRow(page, "Tape Echo");
    await sleep(150);
    assert.deepEqual(await barState(page), {
      name: "Default",
      open: true,
      rows: [["preset-dropdown-header", HEADER.en], ...rowsOf(FAKE_LIST, "Default")],
    });
    await click(page, "#nextPreset");
    await sleep(150);
    assert.equal((await barState(page)).name, "Default");
    assert.deepEqual(await presetLines(page), []);
  });

  test("a long preset name shrinks only the name: the buttons keep their widths and the bar stays put", async () => {
    const LONG = ["Dotted Quarter Space", "Sixteenth Triplet Roll"];
    const page = await ctx.open({ presets: { names: ["Default", ...LONG] } });
    await ready(page);
    const measure = () =>
      page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const bar = document.querySelector(".preset-bar").getBoundingClientRect();
        const name = document.getElementById("presetName");
        return {
          buttons: ["prevPreset", "nextPreset", "loadPreset", "savePreset"].map((id) => [id, box(id).width]),
          barRight: bar.right,
          name: name.textContent,
          cut: name.scrollWidth > name.clientWidth,
        };
      });
    const first = await measure();
    assert.deepEqual(first.buttons, [
      ["prevPreset", 20],
      ["nextPreset", 20],
      ["loadPreset", 74],
      ["savePreset", 74],
    ]);
    for (const long of LONG) {
      await click(page, "#presetName");
      await isOpen(page);
      await clickRow(page, long);
      await nameIs(page, long);
      const now = await measure();
      assert.deepEqual(now.buttons, first.buttons, `${long}: the buttons' widths`);
      assert.ok(
        Math.abs(now.barRight - first.barRight) <= 0.01,
        `${long}: the bar's right edge ${now.barRight}, was ${first.barRight}`,
      );
    }
  });

  test("a failed refresh keeps the name and lists nothing", async () => {
    const page = await ctx.open({
      presets: { current: "Tape Echo" },
      functions: { getPresetList: { throws: "disk gone" } },
    });
    await ready(page);
    await click(page, "#presetName");
    await isOpen(page);
    assert.deepEqual(await barState(page), { name: "Default", open: true, rows: [[`${ROW} empty`, EMPTY_ROW.en]] });
    assert.deepEqual(await presetLines(page), Array(2).fill("error: [PresetManager] Refresh failed: Error: disk gone"));
  });

  test("presetChanged from the plug-in closes an open list and the bar follows the restored preset", async () => {
    const page = await ctx.open();
    await ready(page);
    await click(page, "#presetName");
    await isOpen(page);
    await page.evaluate(() => {
      window.__fake.presets.current = "Long Ambient";
      window.__fake.emit("presetChanged", null);
    });
    await isClosed(page);
    await nameIs(page, "Long Ambient");
    await click(page, "#nextPreset");
    await nameIs(page, "Tape Echo");
    await click(page, "#presetName");
    await isOpen(page);
    assert.deepEqual((await barState(page)).rows.slice(1), rowsOf(FAKE_LIST, "Tape Echo"));
  });

  // The native answers are held and released by the test, so the order of
  // events is fixed without relying on timing.
  const allAnswered = (page) =>
    waitFor(
      page,
      () => {
        const names = ["getCurrentPreset", "getPresetList", "selectNextPreset", "loadPreset"];
        const calls = window.__fake.calls.filter((c) => names.includes(c.name));
        const count = (n) => calls.filter((c) => c.name === n).length;
        return (
          window.__fake.held().length === 0 &&
          calls.every((c) => c.answered) &&
          count("getCurrentPreset") === count("getPresetList")
        );
      },
      { what: "every answer" },
    ).then(() => page.evaluate(() => true)); // and the page's continuations after them
  const heldNow = (page, entry) => waitFor(page, (e) => window.__fake.held().includes(e), { what: entry, arg: entry });

  for (const [what, closeIt] of [
    ["a click outside", (page) => click(page, ".title")],
    ["presetChanged", (page) => page.evaluate(() => window.__fake.emit("presetChanged", null))],
  ]) {
    test(`a list closed by ${what} while its refresh is pending stays closed`, async () => {
      const page = await ctx.open({ functions: { getCurrentPreset: { hold: [2] } } });
      await ready(page);
      await recordShownLists(page);
      await click(page, "#presetName");
      await heldNow(page, "getCurrentPreset#2");
      await closeIt(page);
      await page.evaluate(() => window.__fake.release("getCurrentPreset", 2));
      await allAnswered(page);
      assert.deepEqual(await page.evaluate(() => window.__shown), []);
      assert.equal((await barState(page)).open, false);
    });
  }

  // getPresetList's calls: 1 the first refresh, 2 the first opening, 3 the second.
  for (const [what, hold, releases] of [
    ["in order", [2, 3], [2, 3]],
    ["out of order", [2], [2]],
  ]) {
    test(`two openings in a row, answered ${what}: only the later one shows`, async () => {
      const lists = [["Default"], ["Default", "Stale One"], ["Default", "Fresh One"]];
      const page = await ctx.open({ functions: { getPresetList: { results: lists, hold } } });
      await ready(page);
      await recordShownLists(page);
      await click(page, "#presetName");
      await heldNow(page, "getPresetList#2");
      await click(page, "#presetName");
      await waitFor(page, () => window.__fake.calls.filter((c) => c.name === "getPresetList").length === 3, {
        what: "the second opening",
      });
      for (const count of releases) await page.evaluate((n) => window.__fake.release("getPresetList", n), count);
      await allAnswered(page);
      const shown = await page.evaluate(() => window.__shown);
      assert.deepEqual(shown, [[HEADER.en, "Default", "Fresh One"]]);
      assert.equal((await barState(page)).open, true);
    });
  }

  // Each click runs its own select-then-load; whichever load answers last names the bar.
  const RAPID = [
    [
      "the first select answers last",
      { hold: [1] },
      {},
      [["selectNextPreset", 1]],
      ["Long Ambient", "Tape Echo"],
      "Tape Echo",
    ],
    ["the first load answers last", {}, { hold: [1] }, [["loadPreset", 1]], ["Tape Echo", "Long Ambient"], "Tape Echo"],
    ["answers in order", {}, {}, [], ["Tape Echo", "Long Ambient"], "Long Ambient"],
  ];
  for (const [what, selectTiming, loadTiming, releases, loads, name] of RAPID) {
    test(`rapid > clicks, ${what}: the last answer names the bar`, async () => {
      const page = await ctx.open({
        functions: {
          selectNextPreset: { results: ["Tape Echo", "Long Ambient"], ...selectTiming },
          loadPreset: loadTiming,
        },
      });
      await ready(page);
      await recordNames(page);
      await click(page, "#nextPreset");
      await click(page, "#nextPreset");
      const expectedHeld = releases.map(([fn, n]) => `${fn}#${n}`);
      // Both clicks have gone as far as the held answers let them.
      await waitFor(
        page,
        (held) => {
          const waiting = window.__fake.held();
          const mine = window.__fake.calls.filter((c) => c.name === "selectNextPreset" || c.name === "loadPreset");
          const nth = (call) => mine.filter((c) => c.name === call.name).indexOf(call) + 1;
          const heldSelects = held.filter((h) => h.startsWith("selectNextPreset")).length;
          return (
            held.every((h) => waiting.includes(h)) &&
            mine.filter((c) => c.name === "selectNextPreset").length === 2 &&
            mine.filter((c) => c.name === "loadPreset").length === 2 - heldSelects &&
            mine.every((c) => c.answered || waiting.includes(`${c.name}#${nth(c)}`))
          );
        },
        { what: "the first answers", arg: expectedHeld },
      );
      for (const [fn, n] of releases) await page.evaluate(([f, k]) => window.__fake.release(f, k), [fn, n]);
      await allAnswered(page);
      const loaded = await page.evaluate(() =>
        window.__fake.calls.filter((c) => c.name === "loadPreset").map((c) => c.params[0]),
      );
      assert.deepEqual(loaded, loads);
      assert.equal((await barState(page)).name, name);
    });
  }

  test("the module on its own: published names, createPresetBar, guards of savePreset and deletePreset", async () => {
    const page = await ctx.open();
    await ready(page);
    const seen = await page.evaluate(async () => {
      const log = [];
      const answers = {
        getCurrentPreset: () => "Stub Current",
        getPresetList: () => ["Factory One", "Mine"],
        isFactoryPreset: (name) => name === "Factory One",
        deletePreset: () => true,
        selectNextPreset: () => "",
      };
      const getNativeFunction =
        (name) =>
        async (...args) => {
          log.push([name, ...args]);
          return answers[name]?.(...args);
        };
      const out = {
        published: [typeof window.CalvenorPresetManager, typeof window.createPresetBar],
        missing: window.createPresetBar("no-such-bar", { getNativeFunction }),
      };

      const bare = new window.CalvenorPresetManager({});
      await bare.initialize();
      out.bareInitialised = bare.isInitialized;

      const manager = new window.CalvenorPresetManager({ getNativeFunction });
      await manager.initialize();
      out.after = [manager.isInitialized, manager.getCurrentPreset(), manager.getPresetList()];
      manager.getPresetList().push("not cached");
      out.copy = manager.getPresetList();
      log.length = 0;
      out.blank = await manager.savePreset("  ");
      out.factory = await manager.deletePreset("Factory One");
      out.logGuarded = log.splice(0);
      out.user = await manager.deletePreset("Mine");
      out.logUser = log.splice(0);

      const holder = document.createElement("div");
      holder.id = "spare-bar";
      holder.textContent = "old content";
      document.body.appendChild(holder);
      const barManager = window.createPresetBar("spare-bar", { getNativeFunction });
      await new Promise((resolve) => setTimeout(resolve, 150));
      const bar = holder.firstElementChild;
      out.bar = {
        children: holder.children.length,
        style: [bar.style.display, bar.style.gap],
        parts: [...bar.children].map((el) => [el.tagName.toLowerCase(), el.textContent, el.getAttribute("aria-label")]),
        initialised: barManager.isInitialized,
      };
      holder.remove();
      return out;
    });
    assert.deepEqual(seen, {
      published: ["function", "function"],
      missing: null,
      bareInitialised: false,
      after: [true, "Stub Current", ["Factory One", "Mine"]],
      copy: ["Factory One", "Mine"],
      blank: false,
      factory: false,
      logGuarded: [["isFactoryPreset", "Factory One"]],
      user: true,
      logUser: [["isFactoryPreset", "Mine"], ["deletePreset", "Mine"], ["getCurrentPreset"], ["getPresetList"]],
      bar: {
        children: 1,
        style: ["flex", "8px"],
        parts: [
          ["button", "<", "Previous preset"],
          ["span", "Stub Current", null],
          ["button", ">", "Next preset"],
          ["button", "Load", "Load preset from file"],
          ["button", "Save", "Save preset"],
        ],
        initialised: true,
      },
    });
    assert.deepEqual(await presetLines(page), [
      "error: [PresetManager] Container not found: no-such-bar",
      "error: [PresetManager] getNativeFunction not provided - native functions unavailable",
      "warn: [PresetManager] Empty preset name",
      "warn: [PresetManager] Cannot delete factory presets",
    ]);
  });
});
