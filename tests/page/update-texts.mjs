// Regenerates fixtures/texts.json, the page tests' golden copy of the page's
// texts, from the product's own table (ui/js/i18n.js). Run it from tests/page
// as `node update-texts.mjs` when a text changes on purpose, and review the
// diff before committing it.

import { writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { goldenFile, goldenText, productTexts, readGolden } from './support/texts.mjs';

const text = goldenText(await productTexts());
const before = await readGolden().catch(() => null);
if (before === text) {
  console.log(`${fileURLToPath(goldenFile)}: already up to date`);
} else {
  await writeFile(goldenFile, text);
  console.log(`${fileURLToPath(goldenFile)}: written; review the diff before committing it`);
}
