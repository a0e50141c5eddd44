// One driver API over the two engines the page has to work in: Chromium
// (through playwright-core) and WebKitGTK, the plug-in's own engine on Linux
// (MiniBrowser through WebKitWebDriver).
//
//   const engine = await launchEngine('webkit');      // once per test file
//   const page = await engine.newPage();              // once per test
//   await page.goto(server, fakeConfig);              // /index.html, 700×196
//   await page.evaluate(() => window.__fake.calls);   // in the page's window
//   await page.close(); await engine.close();
//
// Results of evaluate() travel as JSON in both engines, so both return the
// same shapes.

import { chromium } from 'playwright-core';
import { Builder, By, Key } from 'selenium-webdriver';
import { execFile, spawn } from 'node:child_process';
import { createWriteStream, mkdirSync, readdirSync, rmdirSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { encodeFakeConfig, repoRoot } from './server.mjs';
import { sleep } from './wait.mjs';

const run = promisify(execFile);
// For races only: a pending grace period must not keep the test process alive.
const graceOf = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

export const engineNames = ['chromium', 'webkit'];
export const viewport = Object.freeze({ width: 700, height: 196 });

const chromiumPath = '/usr/bin/chromium';
const miniBrowserPath = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const frameFile = path.join(repoRoot, 'tests/page/support/browser/frame.html');

export function artifactPath(name) {
  const folder = process.env.WRENLOW_TEST_ARTIFACTS || path.join(repoRoot, 'build/page-test-artifacts');
  mkdirSync(folder, { recursive: true });
  return path.join(folder, name);
}

export async function launchEngine(name) {
  if (name === 'chromium') return launchChromium();
  if (name === 'webkit') return launchWebKit();
  throw new Error(`unknown engine ${name}`);
}

// ---- Shared -------------------------------------------------------------------

function pageUrl(fakeConfig, pagePath) {
  const separator = pagePath.includes('?') ? '&' : '?';
  return `${pagePath}${separator}fake=${encodeFakeConfig(fakeConfig)}`;
}

function expressionOf(fnOrSource, args) {
  if (typeof fnOrSource === 'function') return `(${fnOrSource.toString()})(...${JSON.stringify(args)})`;
  if (typeof fnOrSource !== 'string') throw new TypeError('evaluate() takes a function or an expression');
  if (args.length > 0) throw new TypeError('arguments can only be passed to a function');
  return fnOrSource;
}

// Awaited in the page; undefined stays undefined, the rest goes through JSON.
function inPage(expression) {
  return `(async () => { const value = await (${expression}\n); return value === undefined ? undefined : JSON.stringify(value); })()`;
}

const fromPage = (json) => (json === undefined ? undefined : JSON.parse(json));

const whenReady = `(async () => {
  if (document.readyState !== 'complete') await new Promise((resolve) => addEventListener('load', resolve, { once: true }));
  await document.fonts.ready;
})()`;

const nextFrames = 'new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())))';

// Engines take whole pixels; both get the same ones.
const px = (value) => Math.round(value);

// ---- Processes this module started, ended even when a test file dies ------

const liveGroups = new Map(); // process group id → its watchdog
let exitHooked = false;

function killGroup(pid, signal = 'SIGKILL') {
  try {
    process.kill(-pid, signal);
  } catch {
    // already gone
  }
}

// A shell that waits on a pipe from this process: if this process dies in a
// way no handler sees (SIGKILL), the pipe closes and the shell ends the group.
function watchdogFor(pid) {
  const watchdog = spawn('sh', ['-c', 'read _; kill -KILL -"$0" 2>/dev/null', String(pid)], {
    detached: true,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  watchdog.unref();
  watchdog.stdin.unref();
  watchdog.stdin.on('error', () => {});
  return watchdog;
}

function own(child) {
  liveGroups.set(child.pid, watchdogFor(child.pid));
  if (!exitHooked) {
    exitHooked = true;
    process.on('exit', () => {
      for (const pid of liveGroups.keys()) killGroup(pid);
    });
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
      process.once(signal, () => {
        for (const pid of liveGroups.keys()) killGroup(pid);
        process.kill(process.pid, signal);
      });
    }
  }
  return child;
}

// SIGTERM to the whole group (the driver, MiniBrowser, WebKit's helper
// processes), SIGKILL for whatever is left after a grace period.
async function endGroup(child, graceMs = 2000) {
  const watchdog = liveGroups.get(child.pid);
  if (!watchdog) return;
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((resolve) => child.once('exit', resolve));
    killGroup(child.pid, 'SIGTERM');
    await Promise.race([exited, graceOf(graceMs)]);
  }
  killGroup(child.pid, 'SIGKILL');
  liveGroups.delete(child.pid);
  watchdog.kill('SIGKILL');
}

function tail(stream) {
  let text = '';
  stream.on('data', (chunk) => {
    text = (text + chunk).slice(-4000);
  });
  return () => text;
}

// ---- Chromium -------------------------------------------------------------------

async function launchChromium() {
  const started = Date.now();
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    headless: true,
  });
  const launchMs = Date.now() - started;

  return {
    name: 'chromium',
    launchMs,
    async newPage() {
      // A context per page: nothing stored by one test reaches the next.
      const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
      const page = await context.newPage();
      const requested = [];
      page.on('request', (request) => requested.push(request.url()));
      const evaluate = async (fnOrSource, ...args) =>
        fromPage(await page.evaluate(inPage(expressionOf(fnOrSource, args))));

      return {
        async goto(server, fakeConfig = {}, { path: pagePath = '/index.html' } = {}) {
          await page.goto(server.url + pageUrl(fakeConfig, pagePath), { waitUntil: 'load' });
          await evaluate(whenReady);
        },
        evaluate,
        async screenshot(filePath) {
          mkdirSync(path.dirname(filePath), { recursive: true });
          await page.screenshot({ path: filePath, type: 'png', caret: 'initial' });
          return filePath;
        },
        async outgoingRequests() {
          return requested.slice();
        },
        mouse: {
          move: (x, y) => page.mouse.move(px(x), px(y)),
          down: () => page.mouse.down(),
          up: () => page.mouse.up(),
          wheel: (dx, dy) => page.mouse.wheel(px(dx), px(dy)),
          click: (x, y) => page.mouse.click(px(x), px(y)),
          contextClick: (x, y) => page.mouse.click(px(x), px(y), { button: 'right' }),
        },
        keyboard: {
          press: (key) => page.keyboard.press(key),
          type: (text) => page.keyboard.type(text),
        },
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}

// ---- WebKitGTK ------------------------------------------------------------------

// A window big enough for the 700×196 iframe, and small enough that Xvfb's
// initial pointer (the screen's centre) is not over it.
const windowRect = { x: 0, y: 0, width: 760, height: 400 };
// Where the X pointer rests, in viewport pixels: inside the window, so that
// with no window manager it holds the keyboard focus (document.hasFocus()),
// and below the iframe, so the page never sees it.
const parking = { x: 20, y: 300 };
const screenSize = '1280x1024x24';

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Our own X server when none is given, so `node --test` runs without xvfb-run.
async function startXvfb() {
  const xvfb = own(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screenSize, '-nolisten', 'tcp'], {
      detached: true,
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    }),
  );
  const stderr = tail(xvfb.stderr);
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${stderr()}`)), 10000);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    xvfb.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited (${code}): ${stderr()}`));
    });
  }).catch(async (error) => {
    await endGroup(xvfb);
    throw error;
  });
  return { process: xvfb, display };
}

// What is kept of a WebKit run, to find out afterwards why a browser went
// away: the driver's whole standard error (MiniBrowser's and WebKit's own
// processes write theirs there too) in a log beside the test's other
// artifacts, and the core of any of them that crashes, in a folder of its own
// (their working folder, where a plain core pattern puts it).
function webKitEvidence() {
  const name = `webkit-${path.basename(process.argv[1] ?? 'page', '.test.mjs')}-${process.pid}`;
  const cores = artifactPath(`${name}-cores`);
  mkdirSync(cores, { recursive: true });
  return { log: artifactPath(`${name}.log`), cores };
}

async function startDriver(env) {
  const port = await freePort();
  const evidence = webKitEvidence();
  const driver = own(
    spawn('WebKitWebDriver', [`--port=${port}`], {
      env,
      cwd: evidence.cores,
      detached: true,
      stdio: ['ignore', 'ignore', 'pipe'],
    }),
  );
  // Core files allowed up to the hard limit, for the driver and the browser
  // it starts for the session (later, so it inherits the limit).
  await run('prlimit', ['--pid', String(driver.pid), '--core=unlimited:']).catch(() => {});
  const stderr = tail(driver.stderr);
  const log = createWriteStream(evidence.log);
  const stamp = () => new Date().toISOString();
  driver.stderr.on('data', (chunk) => log.write(`[${stamp()}] ${chunk}`));
  let exited = null;
  driver.once('exit', (code, signal) => {
    exited = code ?? signal;
    log.end(`[${stamp()}] WebKitWebDriver exited (${exited})\n`);
  });
  const url = `http://127.0.0.1:${port}`;
  for (const deadline = Date.now() + 10000; Date.now() < deadline; await sleep(50)) {
    if (exited !== null) break;
    try {
      if ((await fetch(`${url}/status`)).ok)
        return { driver, url, stderr, evidence, note: (line) => log.write(`[${stamp()}] ${line}\n`) };
    } catch {
      // not listening yet
    }
  }
  await endGroup(driver);
  throw new Error(
    exited !== null
      ? `WebKitWebDriver exited (${exited}): ${stderr()}`
      : `WebKitWebDriver did not answer on ${url}: ${stderr()}`,
  );
}

// The programs still running in a process group, by name.
async function groupMembers(pgid) {
  try {
    const { stdout } = await run('ps', ['-o', 'pid=,comm=', '-g', String(pgid)]);
    return stdout
      .trim()
      .split('\n')
      .filter(Boolean)
      .map((line) => line.trim());
  } catch {
    return [];
  }
}

// The whole X screen as RGB: `import` is ImageMagick's X grabber.
async function grabScreen(env) {
  const { stdout } = await run('import', ['-window', 'root', '-depth', '8', 'ppm:-'], {
    env,
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(stdout.toString('latin1', 0, 64));
  if (!header || header[3] !== '255') throw new Error('unexpected screen grab format');
  return { width: Number(header[1]), height: Number(header[2]), rgb: stdout.subarray(header[0].length) };
}

function findMarker({ width, height, rgb }) {
  let left = width,
    top = height,
    right = -1,
    bottom = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      if (rgb[i] === 255 && rgb[i + 1] === 0 && rgb[i + 2] === 255) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
    }
  }
  return right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

// MiniBrowser has a toolbar above the web view, so the iframe's place on the
// screen is measured, not assumed: frame.html?calibrate paints a magenta block
// exactly where the iframe goes, and the screen grab finds it.
async function locatePanel(session, env) {
  await session.get(`${pathToFileURL(frameFile).href}?calibrate`);
  let found = null;
  for (let attempt = 0; attempt < 30; attempt++) {
    await session.executeAsyncScript(`(${nextFrames}).then(arguments[arguments.length - 1])`);
    found = findMarker(await grabScreen(env));
    if (found && found.width === viewport.width && found.height === viewport.height) return { x: found.x, y: found.y };
    await sleep(100);
  }
  const metrics = await session.executeScript(
    'return [screenX, screenY, outerWidth, outerHeight, innerWidth, innerHeight]',
  );
  throw new Error(
    `could not find the ${viewport.width}×${viewport.height} panel on the X screen ` +
      `(found ${JSON.stringify(found)}; window metrics ${metrics})`,
  );
}

// Real X input through XTEST, from Python's ctypes (libX11 handles DISPLAY
// and XAUTHORITY): moves the pointer to x, y on the screen, then clicks the
// given button, if any.
const xtestScript = `
import ctypes, sys
x11 = ctypes.CDLL('libX11.so.6'); xtest = ctypes.CDLL('libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
if not display: sys.exit('cannot open the X display')
x, y = int(sys.argv[1]), int(sys.argv[2])
xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
if len(sys.argv) > 3:
    xtest.XTestFakeButtonEvent(display, int(sys.argv[3]), 1, 0)
    xtest.XTestFakeButtonEvent(display, int(sys.argv[3]), 0, 0)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
`;

async function xtest(env, ...args) {
  try {
    await run('python3', ['-c', xtestScript, ...args.map(String)], { env });
  } catch (error) {
    throw new Error(`XTEST input failed (needs python3 with libX11 and libXtst): ${error.message}`);
  }
}

// Playwright's key names to WebDriver's key code points.
const webDriverKeys = {
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Tab: Key.TAB,
  Backspace: Key.BACK_SPACE,
  Delete: Key.DELETE,
  Insert: Key.INSERT,
  Home: Key.HOME,
  End: Key.END,
  PageUp: Key.PAGE_UP,
  PageDown: Key.PAGE_DOWN,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
  Space: ' ',
  Shift: Key.SHIFT,
  Control: Key.CONTROL,
  Alt: Key.ALT,
  Meta: Key.META,
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, Key[`F${i + 1}`]])),
};

function webDriverKey(name) {
  if (name in webDriverKeys) return webDriverKeys[name];
  if ([...name].length === 1) return name;
  throw new Error(`no WebDriver key for ${name}`);
}

async function launchWebKit() {
  const started = Date.now();
  let xvfb = null;
  let driver = null;
  let session = null;

  // The first command that found the session gone: its message tells a
  // crashed or hung page ("session deleted because of page crash or hang")
  // from a browser that went away.
  let lost = null;
  const shutDown = async () => {
    if (session) {
      if (lost && driver) {
        const left = await groupMembers(driver.driver.pid);
        const cores = readdirSync(driver.evidence.cores);
        const what = `the browser session was lost at ${lost.at} (${lost.message}); still running: ${left.join(', ') || 'nothing'}`;
        driver.note(what);
        console.error(
          `webkit: ${what}; the driver's and browser's output: ${driver.evidence.log}; ` +
            (cores.length ? `core files: ${cores.join(', ')} in ${driver.evidence.cores}` : 'no core file'),
        );
      }
      await Promise.race([session.quit().catch(() => {}), graceOf(5000)]);
    }
    session = null;
    if (driver) {
      await endGroup(driver.driver);
      if (readdirSync(driver.evidence.cores).length === 0) rmdirSync(driver.evidence.cores);
    }
    if (xvfb) await endGroup(xvfb.process);
  };

  try {
    let display = process.env.DISPLAY;
    if (!display) {
      xvfb = await startXvfb();
      display = xvfb.display;
    }
    // NO_AT_BRIDGE: no accessibility bus to wait for under Xvfb. And WebKit
    // renders as it does in the plug-in's window, whose helper never composites
    // on the GPU: MiniBrowser's default did, through Mesa's software GL under
    // Xvfb, whose rasteriser crashed the web process now and then under load
    // (a core showed the crash in swrast_dri.so, called from WebKit's
    // compositing), and the session was lost.
    const env = {
      ...process.env,
      DISPLAY: display,
      NO_AT_BRIDGE: '1',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    };
    driver = await startDriver(env);
    session = await new Builder()
      .usingServer(driver.url)
      .withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: miniBrowserPath, args: ['--automation'] },
      })
      .build();
    const execute = session.execute.bind(session);
    session.execute = async (command) => {
      try {
        return await execute(command);
      } catch (error) {
        if (error?.name === 'NoSuchSessionError' && !lost)
          lost = { at: new Date().toISOString(), message: error.message };
        throw error;
      }
    };
    await session.manage().setTimeouts({ script: 30000, pageLoad: 30000 });
    await session.manage().window().setRect(windowRect);
    const panel = await locatePanel(session, env);
    await xtest(env, panel.x + parking.x, panel.y + parking.y);
    return webKitEngine({ session, env, panel, launchMs: Date.now() - started, shutDown });
  } catch (error) {
    await shutDown();
    throw error;
  }
}

function webKitEngine({ session, env, panel, launchMs, shutDown }) {
  let openPage = null;
  let closed = false;

  // Runs in whatever the session is switched to: the page's iframe, once loaded.
  const evaluate = async (fnOrSource, ...args) => {
    const reply = await session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       ${inPage(expressionOf(fnOrSource, args))}.then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: String(error) + '\\n' + ((error && error.stack) || '') }));`,
    );
    if (!reply.ok) throw new Error(`in the page: ${reply.error}`);
    return fromPage(reply.value === null ? undefined : reply.value);
  };

  function newPage() {
    if (closed) throw new Error('engine closed');
    if (openPage) throw new Error('WebKit runs one page at a time: close the last one first');

    let server = null;
    let since = 0;
    let pointer = { x: 0, y: 0 };
    let realPointerOnPage = false;
    const act = () => session.actions({ async: true });

    // Both pointers off the page before it goes, so that the next page does
    // not start under a hover. Needs the top-level context.
    const park = async () => {
      await act()
        .move({ ...parking, duration: 0 })
        .perform();
      if (realPointerOnPage) await xtest(env, panel.x + parking.x, panel.y + parking.y);
      realPointerOnPage = false;
    };

    const page = {
      async goto(serverIn, fakeConfig = {}, { path: pagePath = '/index.html' } = {}) {
        server = serverIn;
        await session.switchTo().defaultContent();
        await park();
        since = Date.now();
        await session.get(
          `${server.url}/__test__/frame.html?page=${encodeURIComponent(pageUrl(fakeConfig, pagePath))}`,
        );
        await session.switchTo().frame(await session.findElement(By.css('iframe')));
        await evaluate(whenReady);
        // Keys go to the focused frame; in the plug-in the page is the whole view.
        await evaluate('window.focus()');
      },
      evaluate,
      // What the X server shows, cut to the iframe: the pixels as really put
      // on screen. (WebDriver's own snapshot has come back all black under
      // Xvfb on this kind of machine.)
      async screenshot(filePath) {
        mkdirSync(path.dirname(filePath), { recursive: true });
        await evaluate(nextFrames);
        await sleep(50);
        await run(
          'import',
          [
            '-window',
            'root',
            '-crop',
            `${viewport.width}x${viewport.height}+${panel.x}+${panel.y}`,
            '+repage',
            `PNG24:${filePath}`,
          ],
          { env },
        );
        return filePath;
      },
      // WebKitWebDriver reports no network traffic, so this is what reached
      // the test server while the page was open, plus what the page itself
      // lists in its resource timing. A request to another host that never
      // completed may be missing here; Chromium's list is complete.
      async outgoingRequests() {
        const served = server
          ? server
              .requests()
              .filter((r) => r.t >= since)
              .map((r) => server.url + r.url)
          : [];
        const listed = await evaluate(() => [
          location.href,
          ...performance.getEntriesByType('resource').map((e) => e.name),
        ]);
        return [...new Set([...served, ...listed])];
      },
      mouse: {
        async move(x, y) {
          pointer = { x: px(x), y: px(y) };
          await act()
            .move({ ...pointer, duration: 0 })
            .perform();
        },
        down: () => act().press().perform(),
        up: () => act().release().perform(),
        wheel: (dx, dy) => act().scroll(pointer.x, pointer.y, px(dx), px(dy)).perform(),
        async click(x, y) {
          pointer = { x: px(x), y: px(y) };
          await act()
            .move({ ...pointer, duration: 0 })
            .press()
            .release()
            .perform();
        },
        // WebKitWebDriver releases every button as the left one (mouseup and
        // a click with button 0) and then keeps the right button held for the
        // rest of the session. A real X button press through XTEST instead.
        async contextClick(x, y) {
          await page.mouse.move(x, y);
          realPointerOnPage = true;
          await xtest(env, panel.x + pointer.x, panel.y + pointer.y, 3);
          await evaluate(nextFrames);
        },
      },
      keyboard: {
        async press(combo) {
          const keys = combo
            .split('+')
            .map((part, i, all) => (part === '' && i === all.length - 1 ? '+' : part))
            .filter(Boolean);
          const codes = keys.map(webDriverKey);
          let chain = act();
          for (const code of codes) chain = chain.keyDown(code);
          for (const code of codes.reverse()) chain = chain.keyUp(code);
          await chain.perform();
        },
        type: (text) => act().sendKeys(text).perform(),
      },
      async close() {
        if (openPage !== page) return;
        openPage = null;
        try {
          // One origin per test server: what a page stored would outlive it.
          if (server) await evaluate('(() => { localStorage.clear(); sessionStorage.clear(); })()');
        } catch {
          // the page may be gone already
        }
        await session.switchTo().defaultContent();
        await park();
        await session.manage().deleteAllCookies();
        await session.get('about:blank');
      },
    };
    openPage = page;
    return page;
  }

  return {
    name: 'webkit',
    launchMs,
    newPage: async () => newPage(),
    async close() {
      if (closed) return;
      closed = true;
      await shutDown();
    },
  };
}
