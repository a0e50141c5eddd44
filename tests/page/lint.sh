#!/usr/bin/env bash
# ESLint and Prettier over the page (ui/, the inline module of index.html too)
# and its tests (tests/page/), from the packages scripts/install-page-deps.sh
# installs. Checks by default (CTest's page.lint); --fix applies both.
set -euo pipefail

page_tests=$(cd "$(dirname "$0")" && pwd)
bin=$page_tests/node_modules/.bin
if [ ! -x "$bin/eslint" ] || [ ! -x "$bin/prettier" ]; then
  echo "lint: no ESLint or Prettier in tests/page/node_modules: run scripts/install-page-deps.sh" >&2
  exit 1
fi

# Paths as written in the configs are relative to the repository's root.
cd "$page_tests/../.."
eslint=("$bin/eslint" --config tests/page/eslint.config.js --max-warnings 0)
prettier=("$bin/prettier" --config tests/page/.prettierrc.json --ignore-path tests/page/.prettierignore)

if [ "${1:-}" = --fix ]; then
  "${eslint[@]}" --fix ui tests/page
  "${prettier[@]}" --write ui tests/page
else
  status=0
  "${eslint[@]}" ui tests/page || status=1
  "${prettier[@]}" --check ui tests/page || status=1
  exit "$status"
fi
