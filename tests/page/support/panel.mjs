// Shared set-up for the panel's tests: one server and one browser per engine
// and file, a fresh page per test.
import { describe, before, after } from 'node:test';
import { engineNames, launchEngine } from './engines.mjs';
import { startServer } from './server.mjs';

export const LANGUAGE_CODES = ['en', 'fr', 'zh-Hans'];

// Runs body(context) once per engine inside describe(engine). context.open()
// gives a page showing the panel with the given fake native side.
export function forEachEngine(body) {
  for (const engineName of engineNames) {
    describe(engineName, () => {
      const context = { engineName, server: null, engine: null, pages: [] };
      before(async () => {
        context.server = await startServer();
        context.engine = await launchEngine(engineName);
      });
      after(async () => {
        for (const page of context.pages.splice(0)) await page.close().catch(() => {});
        await context.engine?.close();
        await context.server?.close();
      });
      context.open = async (fakeConfig = {}) => {
        for (const old of context.pages.splice(0)) await old.close().catch(() => {});
        const page = await context.engine.newPage();
        context.pages.push(page);
        await page.goto(context.server, fakeConfig);
        return page;
      };
      body(context);
    });
  }
}

// Console lines the page wrote, as "level: text".
export async function consoleLines(page) {
  const entries = await page.evaluate(() => window.__fake.console);
  return entries.map(({ level, text }) => `${level}: ${text}`);
}

// The page's rectangles for a list of selectors (first match each), rounded to 1/100 px.
export function rectsOf(page, selectors) {
  return page.evaluate((list) => {
    const round = (v) => Math.round(v * 100) / 100;
    return Object.fromEntries(
      list.map((selector) => {
        const element = document.querySelector(selector);
        if (!element) return [selector, null];
        const r = element.getBoundingClientRect();
        return [selector, { x: round(r.left), y: round(r.top), w: round(r.width), h: round(r.height) }];
      }),
    );
  }, selectors);
}
