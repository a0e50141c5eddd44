// Proves the page-test harness itself: the static server against the
// plug-in's resource list, and, in each engine, the fake native side, the
// screenshots and the input, on a probe page of our own (the real page only
// has to show that the fake's config reaches it).

import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import path from 'node:path';
import { encodeFakeConfig, repoRoot, resourcePaths, startServer } from './support/server.mjs';
import { artifactPath, engineNames, launchEngine, viewport } from './support/engines.mjs';
import { decodePng } from './support/png.mjs';

const juceScripts = path.join(repoRoot, 'third_party/juce/modules/juce_gui_extra/native/javascript');
const sourceOf = (file) =>
  file.startsWith('juce/') ? path.join(juceScripts, file.slice('juce/'.length)) : path.join(repoRoot, 'ui', file);

// The list the build compiles into the plug-in.
const listed = JSON.parse(readFileSync(path.join(repoRoot, 'ui/resources.json'), 'utf8')).resources;

describe('server', () => {
  let server;
  before(async () => {
    server = await startServer();
  });
  after(() => server.close());

  it('serves every file of the plug-in resource list, with its MIME type and bytes', async () => {
    assert.deepEqual([...resourcePaths].sort(), listed.map((r) => r.path).sort());

    for (const { path: requestPath, file, type } of listed) {
      const response = await fetch(server.url + requestPath);
      assert.equal(response.status, 200, requestPath);
      assert.equal(response.headers.get('content-type'), type, requestPath);
      const body = Buffer.from(await response.arrayBuffer());
      if (!type.startsWith('text/html')) assert.ok(body.equals(readFileSync(sourceOf(file))), `${requestPath} bytes`);
    }
  });

  it('answers 404 for anything outside the table', async () => {
    // Sent as written: fetch() would tidy the dot segments away first.
    const statusOf = (requestPath) =>
      new Promise((resolve, reject) => {
        const { hostname, port } = new URL(server.url);
        request({ hostname, port, path: requestPath }, (response) => {
          response.resume();
          resolve(response.statusCode);
        })
          .on('error', reject)
          .end();
      });
    const outside = [
      '/favicon.ico',
      '/index.htm',
      '/css/',
      '/js/juce/package.json',
      '/fonts/EBGaramond-Regular.woff',
      '/img/../index.html',
      '/js/juce/../i18n.js',
      '/__test__/../server.mjs',
      '/__test__/%2e%2e/server.mjs',
      '/__test__/missing.js',
      '/ui/index.html',
      '//index.html',
    ];
    for (const requestPath of outside) assert.equal(await statusOf(requestPath), 404, requestPath);
  });

  it('changes the page only by the prelude at the top of <head>', async () => {
    // A config string that would end the script element if it went in raw.
    const config = { note: '</script><script>window.broken = true</script>', n: 1 };
    const original = readFileSync(sourceOf('/index.html'));
    for (const requestPath of ['/index.html', '/']) {
      const served = Buffer.from(
        await (await fetch(`${server.url}${requestPath}?fake=${encodeFakeConfig(config)}`)).arrayBuffer(),
      );
      const text = served.toString('utf8');
      const head = /<head(\s[^>]*)?>/i.exec(text);
      const prelude =
        /^<script>window\.__fakeConfig = (.*?);<\/script><script src="\/__test__\/fake-native\.js"><\/script>/s.exec(
          text.slice(head.index + head[0].length),
        );
      assert.ok(prelude, `${requestPath}: prelude right after <head>`);
      assert.deepEqual(JSON.parse(prelude[1]), config);
      const without = Buffer.concat([
        served.subarray(0, head.index + head[0].length),
        served.subarray(head.index + head[0].length + Buffer.byteLength(prelude[0])),
      ]);
      assert.ok(without.equals(original), `${requestPath}: every other byte as in ui/index.html`);
    }
  });

  it("logs every request with its method until cleared, the browsers' own icon fetch apart", async () => {
    server.clearRequests();
    await fetch(`${server.url}/js/i18n.js`, { method: 'HEAD' });
    await fetch(`${server.url}/favicon.ico`);
    await fetch(`${server.url}/nowhere?x=1`);
    const fields = ({ method, path: p, url, status }) => ({ method, path: p, url, status });
    assert.deepEqual(server.requests().map(fields), [
      { method: 'HEAD', path: '/js/i18n.js', url: '/js/i18n.js', status: 200 },
      { method: 'GET', path: '/nowhere', url: '/nowhere?x=1', status: 404 },
    ]);
    assert.deepEqual(server.allRequests().map(fields)[1], {
      method: 'GET',
      path: '/favicon.ico',
      url: '/favicon.ico',
      status: 404,
    });
    server.clearRequests();
    assert.deepEqual(server.allRequests(), []);
  });
});

// Polls inside the page until check() returns something truthy.
const until = `async (check, timeoutMs = 3000) => {
  const end = performance.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (performance.now() > end) throw new Error('timed out waiting for ' + check);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}`;

for (const name of engineNames) {
  describe(name, () => {
    let engine;
    let server;
    let page;

    before(async () => {
      server = await startServer();
      engine = await launchEngine(name);
    });
    after(async () => {
      await engine?.close();
      await server?.close();
    });
    beforeEach(async () => {
      server.clearRequests();
      page = await engine.newPage();
    });
    afterEach(async () => {
      await page?.close();
    });

    const openProbe = (config = {}) => page.goto(server, config, { path: '/__test__/probe.html' });

    it('gives the page a 700×196 viewport at scale 1, with the focus', async (t) => {
      const started = Date.now();
      await openProbe();
      t.diagnostic(`${name}: launch ${engine.launchMs} ms, probe load ${Date.now() - started} ms`);
      assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight, devicePixelRatio, document.hasFocus()]), [
        700,
        196,
        1,
        true,
      ]);
    });

    it('answers native calls as configured', async () => {
      await openProbe({
        functions: {
          getCurrentPreset: { results: ['A', 'B'] },
          getPresetList: { delayMs: 200 },
          isFactoryPreset: { never: true },
          savePreset: { throws: 'bridge down' },
          getUiLanguage: { result: 'fr' },
        },
        omitFunctions: ['setUiLanguage'],
      });
      const seen = await page.evaluate(async (untilSource) => {
        const until = (0, eval)(`(${untilSource})`);
        const { getNativeFunction } = window.__probe.juce;
        const call = (name, ...args) => getNativeFunction(name)(...args);
        const answered = (promise, ms) =>
          Promise.race([
            promise.then((value) => ({ value })),
            new Promise((r) => setTimeout(() => r('unanswered'), ms)),
          ]);

        let thrown = null;
        try {
          call('savePreset', 'X');
        } catch (error) {
          thrown = String(error);
        }
        const started = performance.now();
        const list = await call('getPresetList');
        const listMs = performance.now() - started;
        const warnings = window.__fake.console.filter((c) => c.level === 'warn').length;
        const result = {
          version: await call('getPluginVersion'),
          language: await call('getUiLanguage'),
          presets: [await call('getCurrentPreset'), await call('getCurrentPreset'), await call('getCurrentPreset')],
          list,
          listMs,
          thrown,
          neverAnswered: await answered(call('isFactoryPreset', 'Default'), 300),
          omittedAnswered: await answered(call('setUiLanguage', 'fr'), 300),
          omittedWarned: window.__fake.console.slice(warnings).some((c) => /setUiLanguage/.test(c.text)),
          functions: window.__JUCE__.initialisationData.__juce__functions,
        };
        await until(() => window.__fake.calls.length >= 9);
        result.calls = window.__fake.calls.map((c) => [c.name, c.params, Boolean(c.threw)]);
        return result;
      }, until);

      assert.equal(seen.version, '1.9.1');
      assert.equal(seen.language, 'fr');
      assert.deepEqual(seen.presets, ['A', 'B', 'B']);
      assert.deepEqual(seen.list, ['Clean Repeat', 'Default', 'Dotted Eighth', 'Long Ambient', 'Tape Echo']);
      assert.ok(seen.listMs >= 190, `delayed answer came after ${seen.listMs} ms`);
      assert.equal(seen.thrown, 'Error: bridge down');
      assert.equal(seen.neverAnswered, 'unanswered');
      assert.equal(seen.omittedAnswered, 'unanswered');
      assert.ok(seen.omittedWarned, 'JUCE warns about a function the backend does not list');
      assert.equal(seen.functions.length, 12);
      assert.ok(!seen.functions.includes('setUiLanguage'));
      assert.deepEqual(seen.calls[0], ['savePreset', ['X'], true]);
      assert.ok(seen.calls.some(([n, params]) => n === 'isFactoryPreset' && params[0] === 'Default'));
    });

    it("answers the relays' initial requests with properties, then values", async () => {
      await openProbe({ parameters: { time: 750, sync: true, division: 3 }, omitRelays: ['mod'] });
      const state = await page.evaluate(async (untilSource) => {
        const until = (0, eval)(`(${untilSource})`);
        const { getSliderState, getToggleState, getComboBoxState } = window.__probe.juce;
        const combo = getComboBoxState('division');
        await until(() => combo.properties.choices.length === 12 && getToggleState('sync').getValue() === true);
        const time = getSliderState('time');
        return {
          time: time.getScaledValue(),
          timeProperties: time.properties,
          feedback: getSliderState('feedback').getScaledValue(),
          sync: getToggleState('sync').getValue(),
          divisionIndex: combo.getChoiceIndex(),
          choices: combo.properties.choices,
          sliders: window.__JUCE__.initialisationData.__juce__sliders,
          requests: window.__fake.messages
            .filter((m) => m.payload && m.payload.eventType === 'requestInitialUpdate')
            .map((m) => m.eventId),
        };
      }, until);

      assert.equal(state.time, 750);
      assert.deepEqual(
        { ...state.timeProperties, interval: Number(state.timeProperties.interval.toFixed(6)) },
        { start: 1, end: 2000, skew: 1, name: 'Time', label: 'ms', numSteps: 19991, interval: 0.1, parameterIndex: 0 },
      );
      assert.equal(state.feedback, 30);
      assert.equal(state.sync, true);
      assert.equal(state.divisionIndex, 3);
      assert.equal(state.choices[3], '1/4D');
      assert.deepEqual(state.sliders, ['time', 'feedback', 'spread', 'wet', 'dry']);
      assert.deepEqual(state.requests.sort(), [
        '__juce__comboBoxdivision',
        '__juce__sliderdry',
        '__juce__sliderfeedback',
        '__juce__sliderspread',
        '__juce__slidertime',
        '__juce__sliderwet',
        '__juce__togglesync',
      ]);
    });

    for (const echo of [true, false]) {
      it(`records page values and gestures, ${echo ? 'echoing them as JUCE does' : 'without the echo when told'}`, async () => {
        await openProbe({ echo });
        const seen = await page.evaluate(async (untilSource) => {
          const until = (0, eval)(`(${untilSource})`);
          const { getSliderState, getToggleState, getComboBoxState } = window.__probe.juce;
          const time = getSliderState('time');
          const sync = getToggleState('sync');
          const division = getComboBoxState('division');
          await until(() => time.properties.end === 2000 && division.properties.choices.length === 12);
          await new Promise((r) => setTimeout(r, 50));

          const heard = { time: [], sync: [], division: [] };
          time.valueChangedEvent.addListener(() => heard.time.push(time.getScaledValue()));
          sync.valueChangedEvent.addListener(() => heard.sync.push(sync.getValue()));
          division.valueChangedEvent.addListener(() => heard.division.push(division.getChoiceIndex()));

          time.sliderDragStarted();
          time.setNormalisedValue(0.3);
          time.setNormalisedValue(0.3); // unchanged: no second echo
          time.sliderDragEnded();
          sync.setValue(true);
          division.setChoiceIndex(5);
          await new Promise((r) => setTimeout(r, 200));
          return {
            heard,
            sentTime: window.__fake.sent('time'),
            sent: [window.__fake.sent('sync'), window.__fake.sent('division')],
            gestures: window.__fake.gestures('time'),
            model: window.__fake.parameters(),
          };
        }, until);

        // 0.3 of 1…2000, snapped by JUCE's library to the 0.1 step.
        assert.equal(seen.sentTime.length, 2);
        assert.ok(Math.abs(seen.sentTime[0] - 600.7) < 1e-3, `page sent ${seen.sentTime[0]}`);
        assert.deepEqual(seen.sent, [[true], [5 / 11]]);
        assert.deepEqual(seen.gestures, ['start', 'end']);
        assert.ok(Math.abs(seen.model.time - 600.7) < 1e-3);
        assert.equal(seen.model.sync, true);
        assert.equal(seen.model.division, 5);
        if (echo) {
          assert.equal(seen.heard.time.length, 1);
          // The parameter's value comes back: a 32-bit float, not the page's double.
          assert.equal(seen.heard.time[0], Math.fround(seen.heard.time[0]));
          assert.ok(Math.abs(seen.heard.time[0] - 600.7) < 1e-3);
          assert.deepEqual(seen.heard.sync, [true]);
          assert.deepEqual(seen.heard.division, [5]);
        } else {
          assert.deepEqual(seen.heard, { time: [], sync: [], division: [] });
        }
      });
    }

    it('pushes native-side changes and events to the page', async () => {
      await openProbe();
      const seen = await page.evaluate(async (untilSource) => {
        const until = (0, eval)(`(${untilSource})`);
        const { getSliderState, getToggleState, getComboBoxState } = window.__probe.juce;
        await until(() => getComboBoxState('division').properties.choices.length === 12);
        const events = [];
        window.__JUCE__.backend.addEventListener('presetChanged', (payload) => events.push(payload));
        window.__fake.setParameter('wet', 42.5);
        window.__fake.setToggle('sync', true);
        window.__fake.setCombo('division', 11);
        window.__fake.emit('presetChanged');
        return {
          wet: getSliderState('wet').getScaledValue(),
          sync: getToggleState('sync').getValue(),
          division: getComboBoxState('division').getChoiceIndex(),
          events,
        };
      }, until);
      assert.deepEqual(seen, { wet: 42.5, sync: true, division: 11, events: [null] });
    });

    it('keeps a preset model that moves the parameters like the plug-in', async () => {
      await openProbe();
      const seen = await page.evaluate(async (untilSource) => {
        const until = (0, eval)(`(${untilSource})`);
        const { getNativeFunction, getSliderState } = window.__probe.juce;
        const call = (name, ...args) => getNativeFunction(name)(...args);
        const time = getSliderState('time');
        await until(() => time.properties.end === 2000);
        const loaded = await call('loadPreset', 'Long Ambient');
        const timeWhenLoaded = time.getScaledValue();
        return {
          loaded,
          timeWhenLoaded,
          unknown: await call('loadPreset', 'Nope'),
          saved: await call('savePresetWithDialog', 'Save', 'Name:', 'Save', 'Cancel'),
          list: await call('getPresetList'),
          current: await call('getCurrentPreset'),
          next: await call('selectNextPreset'),
          previous: await call('selectPreviousPreset'),
          fromFile: await call('loadPresetFromFile'),
        };
      }, until);
      assert.deepEqual(seen, {
        loaded: true,
        timeWhenLoaded: 800, // pushed before the call completed
        unknown: false,
        saved: { success: true, name: 'My Preset' },
        list: ['Clean Repeat', 'Default', 'Dotted Eighth', 'Long Ambient', 'My Preset', 'Tape Echo'],
        current: 'My Preset',
        next: 'Tape Echo',
        previous: 'Long Ambient',
        fromFile: { success: false, name: '' },
      });
    });

    it("runs the config prelude before the page's modules", async () => {
      await openProbe({
        prelude: "window.preludeSawBackend = 'backend' in window.__JUCE__; console.info('prelude ran');",
      });
      const seen = await page.evaluate(() => ({
        sawBackend: window.preludeSawBackend,
        order: window.__fake.console.map((c) => c.text.split(' ')[0]).filter((w) => w === 'prelude' || w === 'probe'),
      }));
      assert.equal(seen.sawBackend, false);
      assert.deepEqual(seen.order, ['prelude', 'probe']);
    });

    it("records the page's console and its uncaught errors", async () => {
      await openProbe();
      const seen = await page.evaluate(async () => {
        console.warn('careful', new Error('boom'), 3);
        console.error(new TypeError('bad type'));
        setTimeout(() => {
          throw new Error('thrown later');
        });
        Promise.reject(new Error('nobody caught this'));
        await new Promise((r) => setTimeout(r, 100));
        return {
          console: window.__fake.console.map(({ level, text }) => ({ level, text })),
          errors: window.__fake.errors,
        };
      });
      assert.deepEqual(seen.console, [
        { level: 'log', text: 'probe module ran 1 {"juce":6}' },
        { level: 'warn', text: 'careful Error: boom 3' },
        { level: 'error', text: 'TypeError: bad type' },
      ]);
      assert.ok(
        seen.errors.some((e) => e.type === 'error' && /thrown later/.test(e.message)),
        JSON.stringify(seen.errors),
      );
      assert.ok(
        seen.errors.some((e) => e.type === 'unhandledrejection' && e.message === 'Error: nobody caught this'),
        JSON.stringify(seen.errors),
      );
    });

    it('sees every request the page makes go to 127.0.0.1', async () => {
      await openProbe();
      const outgoing = await page.outgoingRequests();
      for (const url of outgoing) assert.equal(new URL(url).hostname, '127.0.0.1', url);
      for (const expected of [
        '/__test__/probe.html',
        '/__test__/fake-native.js',
        '/js/juce/index.js',
        '/js/juce/check_native_interop.js',
      ])
        assert.ok(
          outgoing.some((url) => new URL(url).pathname === expected),
          `${expected} in ${outgoing}`,
        );
    });

    it('takes the 700×196 panel as painted', async (t) => {
      await openProbe();
      const file = artifactPath(`harness-${name}-probe.png`);
      let started = Date.now();
      await page.screenshot(file);
      t.diagnostic(`${name}: screenshot ${Date.now() - started} ms`);

      const red = [255, 0, 0, 255],
        green = [0, 255, 0, 255],
        blue = [0, 0, 255, 255],
        yellow = [255, 255, 0, 255];
      const shot = decodePng(file);
      assert.deepEqual([shot.width, shot.height], [viewport.width, viewport.height]);
      // The quadrants' corners and the pixels either side of their edges: one
      // pixel off in the crop and these fail.
      const expected = [
        [0, 0, red],
        [349, 97, red],
        [350, 0, green],
        [699, 97, green],
        [0, 98, blue],
        [349, 195, blue],
        [350, 98, yellow],
        [699, 195, yellow],
      ];
      for (const [x, y, colour] of expected) assert.deepEqual(shot.pixel(x, y), colour, `(${x}, ${y})`);

      // A capture after a change shows the change.
      await page.evaluate(() => {
        document.getElementById('tl').style.background = '#123456';
      });
      started = Date.now();
      await page.screenshot(file);
      t.diagnostic(`${name}: second screenshot ${Date.now() - started} ms`);
      assert.deepEqual(decodePng(file).pixel(10, 10), [0x12, 0x34, 0x56, 255]);
    });

    it('delivers mouse, wheel and keys at page coordinates', async () => {
      await openProbe();
      const events = () => page.evaluate(() => window.__probe.events.splice(0));
      const pick = (list, type) => list.filter((e) => e.type === type);

      await page.mouse.click(100, 50);
      let seen = await events();
      assert.deepEqual(
        pick(seen, 'click').map((e) => [e.x, e.y, e.button]),
        [[100, 50, 0]],
      );
      assert.deepEqual(
        pick(seen, 'pointerdown').map((e) => [e.x, e.y]),
        [[100, 50]],
      );

      await page.mouse.contextClick(200, 60);
      seen = await events();
      assert.deepEqual(
        pick(seen, 'contextmenu').map((e) => [e.x, e.y, e.button]),
        [[200, 60, 2]],
      );
      assert.deepEqual(
        pick(seen, 'mouseup').map((e) => e.button),
        [2],
      );
      assert.deepEqual(pick(seen, 'click'), [], 'a right click is no click');

      // Nothing stays held after the right click.
      await page.mouse.move(150, 40);
      await page.mouse.down();
      await page.mouse.move(160, 45);
      await page.mouse.up();
      seen = await events();
      assert.deepEqual(
        pick(seen, 'pointerdown').map((e) => [e.x, e.y, e.buttons]),
        [[150, 40, 1]],
      );
      assert.deepEqual(
        pick(seen, 'pointerup').map((e) => [e.x, e.y, e.buttons]),
        [[160, 45, 0]],
      );

      await page.mouse.move(400, 100);
      await page.mouse.wheel(0, 120);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
      seen = await events();
      assert.deepEqual(
        pick(seen, 'wheel').map((e) => [e.x, e.y, e.deltaY]),
        [[400, 100, 120]],
      );

      await page.keyboard.press('Enter');
      await page.keyboard.type('ab');
      await page.keyboard.press('Shift+Tab');
      seen = await events();
      // By code: WebKitGTK names Shift+Tab's key 'Unidentified', from a real
      // X keyboard as well.
      assert.deepEqual(
        pick(seen, 'keydown').map((e) => [e.code, e.shiftKey]),
        [
          ['Enter', false],
          ['KeyA', false],
          ['KeyB', false],
          ['ShiftLeft', true],
          ['Tab', true],
        ],
      );
      assert.deepEqual(
        pick(seen, 'keydown')
          .slice(0, 3)
          .map((e) => e.key),
        ['Enter', 'a', 'b'],
      );
    });

    it('loads the real page with the fake in place', async () => {
      const config = {
        note: 'from the harness test </script>',
        functions: { getPluginVersion: { result: '0.0.0-test' } },
      };
      await page.goto(server, config);
      const seen = await page.evaluate(() => ({
        config: window.__fakeConfig,
        backend: typeof window.__JUCE__.backend.emitByBackend,
        inFrameOfSize: [innerWidth, innerHeight],
      }));
      assert.deepEqual(seen, { config, backend: 'function', inFrameOfSize: [700, 196] });
    });
  });
}
