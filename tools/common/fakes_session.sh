# Sourced by the end-to-end scripts that drive a fakes program beside
# tarnavel-invoke: a throwaway folder ($work) removed on exit with the fakes,
# `fail`, `await` and `start_fakes`. The fakes are scripted through
# descriptor 3 (the write end of their input FIFO); closing it ends them.

work=$(mktemp -d)
fakes_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$fakes_pid" ] && kill "$fakes_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# await FILE WHAT TENTHS GREP-ARGUMENT...: waits until grep, given the
# arguments, finds a line of FILE, looking every tenth of a second; after
# TENTHS looks it fails with WHAT.
await() {
  await_file=$1 await_what=$2 await_tenths=$3
  shift 3
  await_n=0
  until grep -q "$@" "$await_file" 2>/dev/null; do
    await_n=$((await_n + 1))
    [ "$await_n" -lt "$await_tenths" ] || fail "$await_what"
    sleep 0.1
  done
}

# start_fakes OUT READY PROGRAM ARGUMENT...: starts the fakes on a fresh FIFO
# ($work/in, held open on descriptor 3) with their output in OUT, and waits
# until OUT has a line matching READY (a grep pattern).
start_fakes() {
  fakes_out=$1 fakes_ready=$2
  shift 2
  rm -f "$work/in"
  mkfifo "$work/in"
  "$@" < "$work/in" > "$fakes_out" &
  fakes_pid=$!
  exec 3> "$work/in"
  await "$fakes_out" "the fakes did not start" 100 -e "$fakes_ready"
}
