// The golden copy of the page's texts: fixtures/texts.json, which the tests
// use as expected values. It is written from the product's own table,
// ui/js/i18n.js, by `node update-texts.mjs` (in tests/page), and only on
// purpose: i18n-module.test.mjs fails while the two differ.

import './page-modules.mjs';
import { readFile } from 'node:fs/promises';

export const goldenFile = new URL('../fixtures/texts.json', import.meta.url);

// The texts as the tests read them: { LABELS: {key: {lang: text}}, I18N:
// {key: {lang: {t, b}}}, TIP_BINDINGS: [[element id, key]] }.
export async function productTexts() {
  const i18n = await import('../../../ui/js/i18n.js');
  const byLanguage = (entries, pick) =>
    Object.fromEntries(Object.entries(entries).map(([lang, entry]) => [lang, pick(entry)]));
  return {
    LABELS: Object.fromEntries(
      Object.entries(i18n.LABELS).map(([key, byLang]) => [key, byLanguage(byLang, (e) => e.t)]),
    ),
    I18N: JSON.parse(JSON.stringify(i18n.I18N)),
    TIP_BINDINGS: i18n.TIP_BINDINGS.map(({ selector, key }) => [selector.replace(/^#/, ''), key]),
  };
}

// The file's exact text for a set of texts.
export const goldenText = (texts) => JSON.stringify(texts, null, 1);

export async function readGolden() {
  return readFile(goldenFile, 'utf8');
}
