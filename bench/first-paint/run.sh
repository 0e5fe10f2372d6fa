#!/bin/sh
# First paint of the launcher's window beside a bare WebKitGTK page with the
# same faces, measured from screen grabs under a private X server, and the
# reloads of its real window shown before their faces (RELOADS, default 20;
# 0 counts none). Not a test: it prints figures.
#   [RELOADS=N] bench/first-paint/run.sh [BUILD_DIR] [ROUNDS] [[NAME=]LAUNCHER ...]
# LAUNCHER defaults to the build's own; other builds' binaries can be given
# (as before=/path/tarnavel after=build/default/src/tarnavel) to compare
# versions in one run on the same machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/default}" && pwd)
rounds=${2:-5}
[ $# -ge 2 ] && shift 2 || shift $#
[ $# -gt 0 ] || set -- "$build/src/tarnavel"
TARNAVEL_XVFB_SCREEN=1280x800x24 exec "$here/../../tests/env/gui-session" \
  python3 "$here/first_paint.py" "$build/bench/bench_bare_webview" "$build/bin/tarnavel-invoke" "$rounds" \
  "$build/src/app_context/frontend-dist/assets" "${RELOADS:-20}" "$@"
