#!/usr/bin/env bash
# A start of the launcher is never held by the session bus. With the first
# launcher stopped (SIGSTOP) a second start says so within 5 s and opens a
# window of its own; on a bus that takes the connection and never answers
# (a socket that listens and never reads) the start ends within 10 s with a
# line naming the session bus; on a bus that answers every message slowly
# the launcher opens its window and a second start hands over to it. Runs in a private D-Bus session under Xvfb
# (tests/env/gui-session) with a throwaway keyring.
#
#   second_start.sh TARNAVEL
set -euo pipefail
launcher=${1:?usage: second_start.sh TARNAVEL}
work=$(mktemp -d /tmp/tarnavel-second-start.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; cat "$f" >&2; }
  done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
await() {
  local end=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# Whether less than $2 seconds have passed since $1 (a `date +%s%N`).
within() { (($(date +%s%N) - $1 < $2 * 1000000000)); }

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME/tarnavel"
# Loopback services only: nothing the page asks for leaves the machine.
echo '{"primaryDirectory":"http://127.0.0.1:9"}' >"$work/endpoints.json"
echo '{"directory_url":"http://127.0.0.1:9"}' >"$XDG_CONFIG_HOME/tarnavel/settings.json"
id=com.selvo.tarnavel.demo

owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$id" 2>/dev/null | grep -q true
}
# Whether process $1 has a window of the launcher on the screen.
window_of() {
  local w
  for w in $(xwininfo -root -tree | awk '/"Tarnavel \(demo services\)"/ { print $1 }'); do
    xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $1\$" && return 0
  done
  return 1
}

"$launcher" --demo-services "$work/endpoints.json" 2>"$work/first.err" &
first=$!
pids+=("$first")
await 60 owned || fail "the first launcher never took $id"
kill -STOP "$first"
start=$(date +%s%N)
"$launcher" --demo-services "$work/endpoints.json" 2>"$work/second.err" &
second=$!
pids+=("$second")
await 30 grep -q "does not answer" "$work/second.err" || fail "the second start said nothing of the stopped first"
within "$start" 5 || fail "the second start took more than 5 s to say the first does not answer"
grep -qxF "the launcher already running ($id on the session bus) does not answer; this one opens a window of its own" \
  "$work/second.err" || fail "the second start's line"
# It goes on as a launcher of its own.
await 60 window_of "$second" || fail "the second start opened no window"
kill -0 "$second" || fail "the second start ended"

python3 - "$work/bus" <<'PY' &
import socket, sys, time
listener = socket.socket(socket.AF_UNIX)
listener.bind(sys.argv[1])
listener.listen(16)
time.sleep(300)
PY
pids+=("$!")
await 30 test -S "$work/bus" || fail "the silent bus did not start"
start=$(date +%s%N)
status=0
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" timeout 60 "$launcher" --demo-services "$work/endpoints.json" \
  2>"$work/silent.err" || status=$?
within "$start" 10 || fail "on a silent bus the start took more than 10 s"
[ "$status" = 1 ] || fail "on a silent bus the start ended with $status"
grep -qF "cannot register $id on the session bus: the session bus at unix:path=$work/bus does not answer" \
  "$work/silent.err" || fail "the silent bus's line"
# A bus that answers every message, each 1.5 s late (a loaded desktop's):
# a dbus-daemon of the test's own behind a relay that hands on each of the
# bus's messages 1.5 s after it came. The launcher opens its window there,
# and a second start hands over to it and ends.
dbus-daemon --session --nofork --print-address --address="unix:path=$work/real-bus" >"$work/daemon.out" \
  2>/dev/null &
pids+=("$!")
await 30 test -s "$work/daemon.out" || fail "the test's own bus did not start"
python3 - "$work/real-bus" "$work/slow-bus" <<'PY' &
import asyncio, sys

async def pump(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def hand_on():
        while (piece := await queue.get()) is not None:
            due, data = piece
            await asyncio.sleep(max(0.0, due - loop.time()))
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(hand_on())
    while data := await reader.read(65536):
        await queue.put((loop.time() + delay, data))
    await queue.put(None)
    await sender

async def client(reader, writer):
    bus_reader, bus_writer = await asyncio.open_unix_connection(sys.argv[1])
    await asyncio.gather(pump(reader, bus_writer, 0.0), pump(bus_reader, writer, 1.5), return_exceptions=True)

async def main():
    server = await asyncio.start_unix_server(client, sys.argv[2])
    async with server:
        await server.serve_forever()

asyncio.run(main())
PY
pids+=("$!")
await 30 test -S "$work/slow-bus" || fail "the slow bus did not start"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/slow-bus"
"$launcher" --demo-services "$work/endpoints.json" 2>"$work/slow-first.err" &
slow_first=$!
pids+=("$slow_first")
await 120 window_of "$slow_first" || fail "on a slow bus the launcher opened no window"
status=0
timeout 120 "$launcher" --demo-services "$work/endpoints.json" 2>"$work/slow-second.err" || status=$?
[ "$status" = 0 ] || fail "on a slow bus the second start ended with $status"
grep -q "does not answer" "$work/slow-second.err" "$work/slow-first.err" && fail "a slow bus was taken for a silent one"
kill -0 "$slow_first" || fail "the first launcher on the slow bus ended"
echo "PASS: a second start is never held by the session bus"
