// Serves the editor page the way the plug-in does: the same request paths, the
// same MIME types, 404 for anything else. Two additions for the tests: files
// under /__test__/ (the harness's own pages and the fake native side), and an
// injected prelude in the page's <head> so that window.__JUCE__ exists before
// any of the page's modules run, as it does inside the plug-in.

import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
const uiRoot = path.join(repoRoot, 'ui');
// The JUCE tree the build uses (CTest passes it), else the one the setup fetches.
const juceRoot = process.env.WRENLOW_JUCE_DIR || path.join(repoRoot, 'third_party/juce');
const juceScripts = path.join(juceRoot, 'modules/juce_gui_extra/native/javascript');
const browserFiles = path.join(here, 'browser');

// The plug-in's own list of what the page may request (the build compiles the
// same list into the plug-in): "juce/…" files come from JUCE's page library.
const resourceList = JSON.parse(readFileSync(path.join(uiRoot, 'resources.json'), 'utf8')).resources;
const resources = new Map(
  resourceList.map(({ path: requestPath, file, type }) => [
    requestPath,
    [file.startsWith('juce/') ? path.join(juceScripts, file.slice('juce/'.length)) : path.join(uiRoot, file), type],
  ]),
);

export const resourcePaths = Object.freeze([...resources.keys()]);

const testTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'application/javascript',
  '.mjs': 'application/javascript',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
};

export function encodeFakeConfig(config = {}) {
  return Buffer.from(JSON.stringify(config), 'utf8').toString('base64url');
}

function decodeFakeConfig(param) {
  if (param === null || param === '') return {};
  return JSON.parse(Buffer.from(param, 'base64url').toString('utf8'));
}

// "<" is escaped so no string in the config can close the script element.
function prelude(config) {
  const json = JSON.stringify(config)
    .replace(/</g, '\\u003c')
    .replace(/\u2028/g, '\\u2028')
    .replace(/\u2029/g, '\\u2029');
  return `<script>window.__fakeConfig = ${json};</script><script src="/__test__/fake-native.js"></script>`;
}

// The prelude goes right after the opening <head> tag; every other byte of the
// document is left as it is (the tag is found in a latin1 view, so that its
// index is a byte offset).
function injectPrelude(bytes, config) {
  const head = /<head(\s[^>]*)?>/i.exec(bytes.toString('latin1'));
  if (!head) throw new Error('page has no <head> to inject the fake native side into');
  const at = head.index + head[0].length;
  return Buffer.concat([bytes.subarray(0, at), Buffer.from(prelude(config), 'utf8'), bytes.subarray(at)]);
}

async function respond(pathname, query) {
  const fake = query.get('fake');

  if (resources.has(pathname)) {
    const [file, type] = resources.get(pathname);
    let body = await readFile(file);
    if (type.startsWith('text/html')) body = injectPrelude(body, decodeFakeConfig(fake));
    return { status: 200, type, body };
  }

  if (pathname.startsWith('/__test__/')) {
    let relative;
    try {
      relative = decodeURIComponent(pathname.slice('/__test__/'.length));
    } catch {
      return notFound();
    }
    const file = path.resolve(browserFiles, relative);
    const type = testTypes[path.extname(file)];
    if (!file.startsWith(browserFiles + path.sep) || !type) return notFound();
    let body;
    try {
      body = await readFile(file);
    } catch {
      return notFound();
    }
    // Harness pages opt in to the fake by carrying a config, like the page.
    if (type.startsWith('text/html') && fake !== null) body = injectPrelude(body, decodeFakeConfig(fake));
    return { status: 200, type, body };
  }

  return notFound();
}

function notFound() {
  return { status: 404, type: 'text/plain; charset=utf-8', body: Buffer.from('Not found\n') };
}

export async function startServer() {
  const log = [];

  const server = createServer(async (req, res) => {
    // The path as sent, matched exactly like the plug-in's table; only the
    // query (which the plug-in never sees) is split off.
    const at = req.url.indexOf('?');
    const pathname = at < 0 ? req.url : req.url.slice(0, at);
    const query = new URLSearchParams(at < 0 ? '' : req.url.slice(at + 1));
    const entry = { method: req.method, path: pathname, url: req.url, status: 0, t: Date.now() };
    if (pathname === '/favicon.ico') entry.browserOwn = true;
    log.push(entry);
    let reply;
    try {
      reply = await respond(pathname, query);
    } catch (error) {
      reply = { status: 500, type: 'text/plain; charset=utf-8', body: Buffer.from(String(error.stack || error)) };
    }
    entry.status = reply.status;
    res.writeHead(reply.status, {
      'Content-Type': reply.type,
      'Content-Length': reply.body.length,
      // Every test must see every request: the plug-in serves from memory, so
      // there is no cache to imitate.
      'Cache-Control': 'no-store',
    });
    res.end(req.method === 'HEAD' ? undefined : reply.body);
  });

  // Keep-alive sockets would hold close() open until the browsers drop them.
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });

  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    // Both browsers fetch /favicon.ico for a top-level document on their own
    // (the plug-in's web view does not); it gets the plug-in's 404 and stays
    // out of requests(), which is the page's traffic. allRequests() has it.
    requests: () => log.filter((entry) => !entry.browserOwn).map((entry) => ({ ...entry })),
    allRequests: () => log.map((entry) => ({ ...entry })),
    clearRequests: () => {
      log.length = 0;
    },
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
