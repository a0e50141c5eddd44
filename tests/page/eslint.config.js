// ESLint for the page (ui/, the inline module of index.html included) and its
// tests (tests/page/). Paths are from the repository's root: run it through
// lint.sh (CTest's page.lint), which lints from there.
import js from "@eslint/js";
import html from "eslint-plugin-html";
import globals from "globals";

export default [
  { ignores: ["tests/page/node_modules/**"] },
  js.configs.recommended,
  {
    // The page: ES modules in the web view.
    files: ["ui/**/*.js", "ui/**/*.html", "tests/page/support/browser/probe.html"],
    plugins: { html },
    languageOptions: { sourceType: "module", globals: globals.browser },
  },
  {
    // The fake native side and the frame page: classic scripts.
    files: ["tests/page/support/browser/*.js", "tests/page/support/browser/frame.html"],
    plugins: { html },
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
  {
    // The tests run in node and hand functions to the page (page.evaluate).
    files: ["tests/page/**/*.mjs", "tests/page/eslint.config.js"],
    languageOptions: { sourceType: "module", globals: { ...globals.node, ...globals.browser } },
  },
];
