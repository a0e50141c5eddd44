#!/usr/bin/env bash
# Installs the page tests' node packages (browser drivers) from the lockfile.
# Does nothing when tests/page/node_modules already matches it.
set -euo pipefail

cd "$(dirname "$0")/../tests/page"
installed=node_modules/.package-lock.json
if [ -f "$installed" ] && [ "$installed" -nt package-lock.json ]; then
  exit 0
fi
echo "install-page-deps: npm ci in tests/page" >&2
npm ci --no-audit --no-fund --loglevel=error
