#!/usr/bin/env bash
# Runs the launcher against the demo world until its window closes, then ends
# every process of the demo: the fakes, the launcher and any game it started.
# Also when the window is killed or this script is interrupted.
#
#   session.sh BUILD_DIR [LAUNCHER ARGUMENT...]
#
# BUILD_DIR holds bin/demo-world, its jars and src/tarnavel. The launcher
# (default BUILD_DIR/src/tarnavel) is started with `--demo-services FILE`
# after the given arguments; a test passes tools/window-driver to drive the
# window. Run it in a throwaway HOME and keyring (tests/env/keyring-session,
# as scripts/run does): the demo's sign-in is stored in that keyring.
set -euo pipefail
build=$(cd "${1:?usage: session.sh BUILD_DIR [LAUNCHER ARGUMENT...]}" && pwd)
shift
launcher=("$@")
[ "${#launcher[@]}" -gt 0 ] || launcher=("$build/src/tarnavel")
java=$(readlink -f "$(command -v java)") || { echo "demo: no java on PATH (scripts/setup installs it)" >&2; exit 1; }

root=$(mktemp -d /tmp/tarnavel-demo.XXXXXX)
export XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache
mkdir -p "$XDG_CONFIG_HOME/tarnavel" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
# Every process of the demo carries this mark in its environment (the
# launcher passes its environment on to the game), so the clean-up finds
# them all, also a game the launcher started in a session of its own.
mark="TARNAVEL_DEMO_SESSION=$root"

fakes_pid= window_pid=
# One grep reads every environment (a process per pid made each scan take
# seconds on a busy machine).
marked_pids() {
  { grep -lzxF -- "$mark" /proc/[0-9]*/environ 2>/dev/null || true; } |
    sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | { grep -vx "$$" || true; }
}
cleanup() {
  local status=$? pids tries
  trap - EXIT INT TERM HUP
  exec 3>&- 2>/dev/null || true
  [ -z "$window_pid" ] || kill "$window_pid" 2>/dev/null || true
  [ -z "$fakes_pid" ] || kill "$fakes_pid" 2>/dev/null || true
  for tries in $(seq 50); do
    pids=$(marked_pids)
    [ -n "$pids" ] || break
    # shellcheck disable=SC2086
    kill $pids 2>/dev/null || true
    [ "$tries" -lt 30 ] || kill -KILL $pids 2>/dev/null || true
    sleep 0.1
  done
  wait 2>/dev/null || true
  rm -rf "$root"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkfifo "$root/in"
env "$mark" DEMO_GAME_SECONDS="${DEMO_GAME_SECONDS:-30}" "$build/bin/demo-world" "$root" \
  "$build/bin/demo-world-jars" "$java" "$XDG_DATA_HOME/games" < "$root/in" > "$root/fakes.out" &
fakes_pid=$!
# The fakes end when this descriptor closes, also when this script is killed.
exec 3> "$root/in"
for _ in $(seq 300); do
  grep -qx ready "$root/fakes.out" 2>/dev/null && break
  kill -0 "$fakes_pid" 2>/dev/null || { echo "demo: the demo world did not start" >&2; exit 1; }
  sleep 0.1
done
grep -qx ready "$root/fakes.out" || { echo "demo: the demo world did not start" >&2; exit 1; }
cp "$root/settings.json" "$XDG_CONFIG_HOME/tarnavel/settings.json"

# The launcher keeps this script's standard input (a background command
# would otherwise get /dev/null): window-driver is driven through it.
exec 4<&0
echo "demo: the launcher on the demo world (close the window to leave it; nothing is kept)" >&2
env "$mark" DEMO_GAME_SECONDS="${DEMO_GAME_SECONDS:-30}" "${launcher[@]}" --demo-services "$root/endpoints.json" <&4 4<&- &
window_pid=$!
set +e
wait "$window_pid"
status=$?
set -e
window_pid=
exit "$status"
