#!/bin/sh
# Runs one file of browser tests (default page.test.mjs) against the given
# webhost binary, in a private D-Bus session with a throwaway keyring shared
# by the file's tests. Installs the pinned test packages first when they are
# missing.
set -eu
webhost=${1:?usage: run.sh WEBHOST [TEST_FILE]}
test_file=${2:-page.test.mjs}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/minecraft-protocol ]; then
  npm ci --ignore-scripts --no-audit --no-fund >&2
fi
keyring_session="$here/../env/keyring-session"
WEBHOST="$webhost" exec "$keyring_session" node --test --test-concurrency=1 "$here/$test_file"
