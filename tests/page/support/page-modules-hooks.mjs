// Loader hooks registered by page-modules.mjs (they run on node's loader thread).

import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';

const uiFolder = pathToFileURL(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui') + '/').href;

export async function load(url, context, nextLoad) {
  if (url.startsWith(uiFolder) && url.endsWith('.js')) return nextLoad(url, { ...context, format: 'module' });
  return nextLoad(url, context);
}
