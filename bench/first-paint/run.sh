#!/bin/sh
# First paint of the launcher's window beside a bare WebKitGTK page, measured
# from screen grabs under a private X server. Not a test: it prints figures.
#   bench/first-paint/run.sh [BUILD_DIR] [ROUNDS] [LAUNCHER]
# LAUNCHER defaults to the build's own; another build's binary can be given
# to compare two versions on the same machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/default}" && pwd)
rounds=${2:-5}
launcher=${3:-$build/src/tarnavel}
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  "$here/../../tests/env/keyring-session" \
  python3 "$here/first_paint.py" "$launcher" "$build/bench/bench_bare_webview" \
  "$build/bin/tarnavel-invoke" "$rounds"
