#!/bin/sh
# Mounts below a game folder or an instance, through tarnavel-invoke in a
# mount namespace of its own (made by unshare; skipped where it cannot be):
#   1. a bind mount at an instance's saves/ and network mounts that never
#      answer (FUSE with no server reading) at another's saves/nas and a
#      third's saves/: pack_instances answers within 5 s, and a command sent
#      meanwhile answers too; pack_delete_instance keeps every mounted byte,
#      names each mount kept, answers within 5 s, and the instances leave
#      the list;
#   2. a dead mods/ mount with manifest entries for it: the sync refuses it
#      as a mount point within 5 s;
#   3. removed-files folders named by a clock that ran ahead: the sync in
#      progress keeps what it moved where it says it did;
#   4. a leftover of a move killed mid-copy in removed-files goes with the
#      next sync.
set -eu
fake="$1"
invoke="$2"
. "$(dirname "$0")/../common/fakes_session.sh"

if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "mounts end to end: skipped (a mount namespace needs root)"
  exit 0
fi
[ -e /dev/fuse ] || { echo "mounts end to end: skipped (no /dev/fuse)"; exit 0; }

start_fakes "$work/out" '^ready ' "$fake"
url=$(sed -n 's/^ready //p' "$work/out")
export XDG_DATA_HOME="$work/data"
data="$XDG_DATA_HOME/tarnavel"

# run_in_mounts MOUNTS BATCH...: in a mount namespace of its own, makes each
# mount of MOUNTS ("bind:FROM:TO" or "dead:AT", space-separated), then feeds
# each BATCH file to tarnavel-invoke in turn; each run's output goes to
# BATCH.out, its stderr to BATCH.err, its time in milliseconds to BATCH.ms.
# A run that takes more than 60 s is killed (BATCH.ms then says "hung").
run_in_mounts() {
  mounts=$1
  shift
  timeout -s KILL 200 unshare --mount --propagation private python3 -c '
import ctypes, os, subprocess, sys, time
invoke, mounts, batches = sys.argv[1], sys.argv[2].split(), sys.argv[3:]
libc = ctypes.CDLL(None, use_errno=True)
held = []
for m in mounts:
    kind, *where = m.split(":")
    if kind == "bind":
        ok = libc.mount(where[0].encode(), where[1].encode(), None, 4096, None) == 0  # MS_BIND
    else:
        fuse = os.open("/dev/fuse", os.O_RDWR)
        options = ("fd=%d,rootmode=40000,user_id=0,group_id=0" % fuse).encode()
        ok = libc.mount(b"tarnavel-test", where[0].encode(), b"fuse", 6, options) == 0  # MS_NOSUID | MS_NODEV
        held.append(fuse)
    if not ok:
        print("cannot mount %s: %s" % (m, os.strerror(ctypes.get_errno())))
        sys.exit(1)
for batch in batches:
    started = time.monotonic()
    with open(batch) as i, open(batch + ".out", "w") as o, open(batch + ".err", "w") as e:
        try:
            subprocess.run([invoke], stdin=i, stdout=o, stderr=e, timeout=60)
            took = str(int((time.monotonic() - started) * 1000))
        except subprocess.TimeoutExpired:
            took = "hung"
    with open(batch + ".ms", "w") as f:
        f.write(took)
# The namespace goes with this process: its mounts with it, the dead ones
# aborted as their descriptors close.
' "$invoke" "$mounts" "$@"
}

# within NAME: NAME's run answered, within 5 s.
within() {
  took=$(cat "$1.ms")
  [ "$took" != hung ] || fail "$1: no answer within 60 s"
  [ "$took" -le 5000 ] || fail "$1: answered after $took ms"
}

# 1. Instances with mounts below them.
instance() {
  slug=$1
  game="$data/instances/$slug/minecraft"
  mkdir -p "$game/mods" "$game/saves"
  printf m > "$game/mods/m.jar"
  printf '{"slug":"%s","name":"%s","version":"1","source":"modrinth","sourceId":"p","mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15","gameDir":"%s","mods":1}' \
    "$slug" "$slug" "$game" > "$data/instances/$slug/instance.json"
}
instance bound
instance net
instance deadsaves
mkdir -p "$work/worlds/World A" "$data/instances/net/minecraft/saves/nas" "$data/instances/net/minecraft/saves/Local"
printf a > "$work/worlds/World A/level.dat"
printf '%s\n' '{"id":1,"cmd":"pack_instances","args":{}}' '{"id":2,"cmd":"get_total_memory_mb","args":{}}' > "$work/list"
printf '%s\n' '{"id":3,"cmd":"pack_delete_instance","args":{"slug":"bound"}}' \
  '{"id":4,"cmd":"pack_delete_instance","args":{"slug":"net"}}' \
  '{"id":5,"cmd":"pack_delete_instance","args":{"slug":"deadsaves"}}' > "$work/delete"
printf '%s\n' '{"id":6,"cmd":"pack_instances","args":{}}' > "$work/after"
run_in_mounts "bind:$work/worlds:$data/instances/bound/minecraft/saves dead:$data/instances/net/minecraft/saves/nas dead:$data/instances/deadsaves/minecraft/saves" \
  "$work/list" "$work/delete" "$work/after"
within "$work/list"
grep -q '^{"id":2,"ok":[0-9][0-9]*}$' "$work/list.out" || fail "no memory answer beside the listing: $(cat "$work/list.out")"
listing=$(grep '^{"id":1,' "$work/list.out") || fail "no listing: $(cat "$work/list.out")"
for want in '"slug":"bound",[^}]*"worlds":0}' '"slug":"deadsaves",[^}]*"worlds":0}' '"slug":"net",[^}]*"worlds":1}'; do
  printf '%s\n' "$listing" | grep -q "$want" || fail "listing, $want: $listing"
done
within "$work/delete"
# Each answer names the mount point it kept, with the mount's path.
for row in 3:bound/minecraft/saves 4:net/minecraft/saves/nas 5:deadsaves/minecraft/saves; do
  id=${row%%:*} at=${row#*:}
  place=${at#*/}
  grep -qxF "{\"id\":$id,\"ok\":{\"kept\":[{\"place\":\"$place\",\"path\":\"$data/instances/$at\"}]}}" \
    "$work/delete.out" || fail "delete $id: $(cat "$work/delete.out")"
done
for kept in minecraft/saves minecraft/saves/nas; do
  grep -qxF "kept $kept: a mount point" "$work/delete.err" || fail "not named: $kept: $(cat "$work/delete.err")"
done
[ "$(grep -c '^kept ' "$work/delete.err")" = 3 ] || fail "kept: $(cat "$work/delete.err")"
[ "$(cat "$work/worlds/World A/level.dat")" = a ] || fail "the bind-mounted world was touched"
within "$work/after"
grep -qxF '{"id":6,"ok":[]}' "$work/after.out" || fail "still listed: $(cat "$work/after.out")"
[ ! -e "$data/instances/net/minecraft/saves/Local" ] && [ ! -e "$data/instances/bound/minecraft/mods" ] ||
  fail "the rest of the instances stayed"
echo "case 1 (instances): listed in $(cat "$work/list.ms") ms, deleted in $(cat "$work/delete.ms") ms"

# 2. A dead mods/ mount with manifest entries for it.
game="$work/game"
mkdir -p "$game/mods"
printf '{"id":1,"cmd":"sync_mods","args":{"manifestUrl":"%s","gameDir":"%s"}}\n' "$url" "$game" > "$work/sync"
run_in_mounts "dead:$game/mods" "$work/sync"
within "$work/sync"
grep -qxF '{"id":1,"err":"mods is a mount point; refusing to sync","kind":"linked-folder","values":{"path":"mods"}}' "$work/sync.out" ||
  fail "dead mods: $(cat "$work/sync.out")"
echo "case 2 (dead mods): refused in $(cat "$work/sync.ms") ms"

# 3. Kept syncs named by a clock ahead of today, and 4. a killed move's
# leftover in one of them.
rmdir "$game/mods"
mkdir -p "$game/mods"
printf mine > "$game/mods/players-mod.jar"
printf '{"id":1,"cmd":"sync_mods","args":{"manifestUrl":"%s","gameDir":"%s"}}\n' "$url" "$game" > "$work/first"
out=$("$invoke" < "$work/first")
printf '%s\n' "$out" | grep -q '"message":"moved mods/players-mod.jar to ' || fail "first sync: $out"
kept=$(cd "$data/removed-files" && ls -d ./*/ | head -1)
for n in 1 2 3 4 5; do mkdir -p "$data/removed-files/$kept/2027010$n-000000-001/mods"; done
leftover="$data/removed-files/$kept/20270105-000000-001/mods/big.jar.tarnavel-0123456789abcdef.tmp"
printf half > "$leftover"
printf mine > "$game/mods/players-mod.jar"
out=$("$invoke" < "$work/first")
moved=$(printf '%s\n' "$out" | sed -n 's/.*"message":"moved mods\/players-mod.jar to \([^"]*\)".*/\1/p')
[ -n "$moved" ] || fail "clock ahead: no move told: $out"
[ "$(cat "$moved" 2>/dev/null)" = mine ] || fail "clock ahead: the sync in progress lost $moved"
[ ! -e "$leftover" ] || fail "the killed move's leftover stayed"
echo "case 3 (clock ahead) and 4 (leftover): ok"

exec 3>&-
wait "$fakes_pid" || fail "the fake exited with an error"
fakes_pid=
echo "mounts end to end: ok"
