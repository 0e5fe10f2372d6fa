#!/bin/sh
# Runs the browser tests against the given webhost binary. Installs the
# pinned test packages first when they are missing.
set -eu
webhost=${1:?usage: run.sh WEBHOST}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --ignore-scripts --no-audit --no-fund >&2
fi
WEBHOST="$webhost" exec node --test --test-concurrency=1 page.test.mjs
