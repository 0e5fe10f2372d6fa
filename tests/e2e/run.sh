#!/bin/sh
# Runs the browser tests against the given webhost binary, in a private
# D-Bus session with a throwaway keyring (the settings screen asks for a
# stored key). Installs the pinned test packages first when they are missing.
set -eu
webhost=${1:?usage: run.sh WEBHOST}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --ignore-scripts --no-audit --no-fund >&2
fi
keyring_session="$here/../env/keyring-session"
WEBHOST="$webhost" exec "$keyring_session" node --test --test-concurrency=1 "$here/page.test.mjs"
