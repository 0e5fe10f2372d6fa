#!/bin/sh
# The program's temporaries beside a player's files, through tarnavel-invoke
# against the loopback file host on a real file system, one case a block:
#   1. look-alike files and folders survive a sync, a refused sync, a pack
#      install and a launch byte for byte; only unheld temporaries of the
#      program's own scheme go, and a refused sync sweeps nothing;
#   2. a pack install killed part way through a large override leaves
#      nothing after the next reinstall, and the counts are right;
#   3. a linked config/ refuses the install before mods/ changes;
#   4. replaced files keep their permission bits, new ones get the default;
#   5. a full disk in a pack download is the file error alone;
#   6. two copies in separate pid namespaces (root and unshare) install and
#      scan one pack at once and both end well;
#   7. a trickle of one byte every 20 s finishes, and silence after a burst
#      fails at 30 s (both run beside the cases above; the bound allows for
#      the start of the program on a loaded machine);
#   8. with a FUSE mount whose server never answers at saves/nas below an
#      instance, launch_instance answers at once (its sweep asks the mount
#      nothing); it runs in a mount namespace of its own and is killed if
#      it hangs.
# Run inside the keyring session (throwaway XDG folders).
set -eu
fake="$1"
invoke="$2"
. "$(dirname "$0")/../common/fakes_session.sh"
. "$(dirname "$0")/file_host_cases.sh"
umask 022
start_fakes "$work/out" '^ready ' "$fake" cases
srv=$(sed -n 's/^ready //p' "$work/out")
data="$XDG_DATA_HOME/tarnavel"
now_ms() { date +%s%3N; }
ours() { find "$1" -name '*.tarnavel-*.tmp' | head -3; }
mode_of() { stat -c %a "$1"; }
empty_archive() {
  python3 - "$1" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("modrinth.index.json", "{}")
PY
}

# 7 (started first, it runs while the others do): a trickle finishes, a
# silence after a burst ends at 30 s.
empty_archive "$work/none.mrpack"
trickle=$(pack_json "Trickle" "$work/none.mrpack" "$(pack_file trickle.jar mods/trickle.jar)")
burst=$(pack_json "Burst" "$work/none.mrpack" "$(pack_file burst.jar mods/burst.jar)")
(
  start=$(now_ms)
  printf '{"id":1,"cmd":"pack_install_client","args":{"pack":%s}}\n' "$trickle" | "$invoke" > "$work/trickle.out"
  echo $(($(now_ms) - start)) > "$work/trickle.ms"
) &
trickle_pid=$!
(
  start=$(now_ms)
  printf '{"id":1,"cmd":"pack_install_client","args":{"pack":%s}}\n' "$burst" | "$invoke" > "$work/burst.out"
  echo $(($(now_ms) - start)) > "$work/burst.ms"
) &
burst_pid=$!

# 1. Look-alikes of a player's: at the top of a game folder and of an
# instance, through a sync, a refused sync, a pack install and a launch.
lookalikes() {
  mkdir -p "$1/Survival.20240101-1.tmp/region"
  for f in notes.2024-05.tmp world-backup.32775-1.tmp servers.20241216-2.tmp Survival.20240101-1.tmp/level.dat \
    Survival.20240101-1.tmp/region/r.0.0.mca; do
    printf "player's %s" "$f" > "$1/$f"
  done
  (cd "$1" && find notes.* world-backup.* servers.2* Survival.* -type f | sort | xargs sha1sum) > "$work/lookalikes.sum"
}
same_lookalikes() { (cd "$1" && sha1sum -c --quiet "$work/lookalikes.sum") || fail "$2: a player's file changed"; }
game="$work/game"
mkdir -p "$game"
lookalikes "$game"
leftover="servers.dat.tarnavel-00000000000000aa.tmp"
printf half > "$game/$leftover"
mkdir -p "$work/elsewhere/mods"
printf mine > "$work/elsewhere/mods/mine.jar"
ln -s "$work/elsewhere/mods" "$game/mods"
answer=$(sync_answer "$srv" "$game")
[ "$answer" = "{\"id\":1,\"err\":\"mods is a link to $work/elsewhere/mods; refusing to sync\",\"kind\":\"linked-folder\",\"values\":{\"path\":\"mods\"}}" ] ||
  fail "refused sync: $answer"
[ -f "$game/$leftover" ] || fail "refused sync: swept before the refusal"
same_lookalikes "$game" "refused sync"
rm "$game/mods"
# The same folder joined by a bind mount is refused the same way, and
# nothing in it changes.
mkdir "$game/mods"
if mount --bind "$work/elsewhere/mods" "$game/mods" 2>/dev/null; then
  mounted="$game/mods $mounted"
  answer=$(sync_answer "$srv" "$game")
  [ "$answer" = '{"id":1,"err":"mods is a mount point; refusing to sync","kind":"linked-folder","values":{"path":"mods"}}' ] || fail "bind-mounted mods: $answer"
  [ "$(ls "$work/elsewhere/mods")" = mine.jar ] || fail "bind-mounted mods: the shared folder changed"
  [ -f "$game/$leftover" ] || fail "bind-mounted mods: swept before the refusal"
  umount "$game/mods"
else
  echo "skipped (cannot bind-mount): bind-mounted mods"
fi
rmdir "$game/mods"
expect_ok "$(sync_answer "$srv" "$game")" "sync"
[ ! -e "$game/$leftover" ] || fail "sync: the unheld leftover stayed"
same_lookalikes "$game" "sync"

python3 - "$work/pack.mrpack" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("modrinth.index.json", "{}")
    z.writestr("overrides/config/ov.toml", "override toml")
    z.writestr("overrides/options.txt", "fov:90")
PY
pack=$(pack_json "Temp Pack" "$work/pack.mrpack" "$(pack_file dl.jar mods/dl.jar),$(pack_file sodium.jar mods/sodium.jar)")
inst="$data/instances/temp-pack-1"
pack_answer pack_install_client "$pack" | grep -q '"ok":{"slug":"temp-pack-1".*"mods":2}' || fail "first install"
lookalikes "$inst"
pack_answer pack_install_client "$pack" | grep -q '"ok":{"slug":"temp-pack-1".*"mods":2}' || fail "reinstall"
same_lookalikes "$inst" "pack install"
answer=$(printf '%s\n' '{"id":1,"cmd":"launch_instance","args":{"slug":"temp-pack-1"}}' | "$invoke" | grep '^{"id":1,')
[ "$answer" = '{"id":1,"err":"no active session","kind":"not-signed-in"}' ] || fail "launch: $answer"
same_lookalikes "$inst" "launch"
echo "case 1 (look-alikes): ok"

# 2. An install killed (SIGKILL) while it writes a 400 MB override: its
# partial file stays until the next reinstall, which leaves nothing of ours
# behind and counts right; a launch sweeps killed writers' leftovers too.
python3 - "$work/big.mrpack" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("modrinth.index.json", "{}")
    z.writestr("overrides/config/ov.toml", "override toml")
    with z.open("overrides/mods/bundled-mod.jar", "w", force_zip64=True) as f:
        block = b"\0" * (1 << 20)
        for _ in range(400):
            f.write(block)
PY
big=$(pack_json "Big Pack" "$work/big.mrpack" "$(pack_file dl.jar mods/dl.jar),$(pack_file sodium.jar mods/sodium.jar)")
inst="$data/instances/big-pack-1"
printf '{"id":1,"cmd":"pack_install_client","args":{"pack":%s}}\n' "$big" | "$invoke" > "$work/killed.out" &
killed=$!
n=0
until [ -n "$(find "$inst/mods" -name 'bundled-mod.jar.tarnavel-*.tmp' 2>/dev/null)" ]; do
  n=$((n + 1))
  [ "$n" -lt 600 ] || fail "killed install: the override never started"
  sleep 0.01
done
kill -9 "$killed"
wait "$killed" 2>/dev/null || true
[ -n "$(ours "$inst/mods")" ] || fail "killed install: nothing partial left to sweep"
printf half > "$inst/instance.json.tarnavel-00000000000000bb.tmp"
printf half > "$inst/config/ov.toml.tarnavel-00000000000000cc.tmp"
answer=$(pack_answer pack_install_client "$big")
printf '%s\n' "$answer" | grep -q '"ok":{"slug":"big-pack-1".*"mods":3}' || fail "reinstall after the kill: $answer"
grep -q '"mods": 3' "$inst/instance.json" || fail "reinstall after the kill: instance.json: $(cat "$inst/instance.json")"
[ -z "$(ours "$inst")" ] || fail "reinstall after the kill: left: $(ours "$inst")"
[ "$(stat -c %s "$inst/mods/bundled-mod.jar")" = 419430400 ] || fail "reinstall after the kill: the override"
printf half > "$inst/mods/x.jar.tarnavel-00000000000000dd.tmp"
answer=$(printf '%s\n' '{"id":1,"cmd":"launch_instance","args":{"slug":"big-pack-1"}}' | "$invoke" | grep '^{"id":1,')
[ -z "$(ours "$inst")" ] || fail "launch: left: $(ours "$inst")"
rm -f "$inst/mods/bundled-mod.jar"
echo "case 2 (killed install): ok"

# 3. Downloads into mods/, overrides into config/ (the usual shape): a
# linked config/ refuses the reinstall before mods/ changes.
inst="$data/instances/temp-pack-1"
printf "player's sodium" > "$inst/mods/sodium.jar"
mkdir -p "$work/shared-config"
printf mine > "$work/shared-config/mine.toml"
rm -rf "$inst/config"
ln -s "$work/shared-config" "$inst/config"
answer=$(pack_answer pack_install_client "$pack")
[ "$answer" = "{\"id\":1,\"err\":\"config is a link to $work/shared-config; refusing to install\",\"kind\":\"linked-folder\",\"values\":{\"path\":\"config\"}}" ] ||
  fail "linked config: $answer"
[ "$(cat "$inst/mods/sodium.jar")" = "player's sodium" ] || fail "linked config: mods/sodium.jar was replaced"
[ "$(ls "$work/shared-config")" = mine.toml ] || fail "linked config: written through the link"
rm "$inst/config"
echo "case 3 (linked config): ok"

# 4. Modes: a 0755 script, a 0600 and a 0444 config replaced by a sync and
# by a reinstall keep their bits; a new file gets 0644.
game="$work/modes"
mkdir -p "$game/mods" "$game/config"
printf stale > "$game/mods/keep.jar" && chmod 0755 "$game/mods/keep.jar"
printf stale > "$game/config/a.cfg" && chmod 0444 "$game/config/a.cfg"
expect_ok "$(sync_answer "$srv" "$game")" "modes: sync"
[ "$(cat "$game/mods/keep.jar")" = keep ] && [ "$(mode_of "$game/mods/keep.jar")" = 755 ] ||
  fail "modes: mods/keep.jar $(mode_of "$game/mods/keep.jar")"
[ "$(cat "$game/config/a.cfg")" = cfg ] && [ "$(mode_of "$game/config/a.cfg")" = 444 ] ||
  fail "modes: config/a.cfg $(mode_of "$game/config/a.cfg")"
[ "$(mode_of "$game/mods/sub/new.jar")" = 644 ] || fail "modes: new mods/sub/new.jar $(mode_of "$game/mods/sub/new.jar")"
printf stale > "$inst/mods/sodium.jar" && chmod 0600 "$inst/mods/sodium.jar"
printf stale > "$inst/options.txt" && chmod 0755 "$inst/options.txt"
pack_answer pack_install_client "$pack" | grep -q '"ok":{"slug":"temp-pack-1"' || fail "modes: reinstall"
[ "$(cat "$inst/mods/sodium.jar")" = "pack's sodium" ] && [ "$(mode_of "$inst/mods/sodium.jar")" = 600 ] ||
  fail "modes: mods/sodium.jar $(mode_of "$inst/mods/sodium.jar")"
[ "$(cat "$inst/options.txt")" = fov:90 ] && [ "$(mode_of "$inst/options.txt")" = 755 ] ||
  fail "modes: options.txt $(mode_of "$inst/options.txt")"
[ "$(mode_of "$inst/config/ov.toml")" = 644 ] || fail "modes: new config/ov.toml $(mode_of "$inst/config/ov.toml")"
echo "case 4 (modes): ok"

# 5. A full disk under a pack download: the file error alone.
full=$(pack_json "Full Pack" "$work/none.mrpack" "$(pack_file big.jar mods/big.jar)")
wdir="$data/packs/full-pack-1"
if small_disk "$wdir" "case 5 (full disk)" 512k; then
  answer=$(pack_answer pack_install_client "$full")
  [ "$answer" = "{\"id\":1,\"err\":\"cannot write $wdir/mods/big.jar: No space left on device\",\"kind\":\"disk-full\"}" ] ||
    fail "full disk: $answer"
  [ -z "$(ours "$wdir")" ] || fail "full disk: left: $(ours "$wdir")"
  echo "case 5 (full disk): ok"
fi

# 6. Two copies, each pid 1 in a pid namespace of its own: one installs a
# pack with a slow file, the other scans that pack meanwhile.
if unshare --pid --fork --mount-proc true 2>/dev/null; then
  two=$(pack_json "Two Pack" "$work/none.mrpack" "$(pack_file slow.jar mods/slow.jar),$(pack_file dl.jar mods/dl.jar)")
  printf '{"id":1,"cmd":"pack_install_client","args":{"pack":%s}}\n' "$two" |
    unshare --pid --fork --mount-proc "$invoke" > "$work/ns.install" &
  first=$!
  n=0
  until [ -n "$(find "$data/packs/two-pack-1" -name 'slow.jar.tarnavel-*.tmp' 2>/dev/null)" ]; do
    n=$((n + 1))
    [ "$n" -lt 300 ] || fail "pid namespaces: the install never started its download"
    sleep 0.01
  done
  printf '{"id":1,"cmd":"pack_scan_server","args":{"pack":%s}}\n' "$two" |
    unshare --pid --fork --mount-proc "$invoke" > "$work/ns.scan" &
  second=$!
  wait "$first" || fail "pid namespaces: the install exited $?"
  wait "$second" || fail "pid namespaces: the scan exited $?"
  grep -q '^{"id":1,"ok":{"slug":"two-pack-1"' "$work/ns.install" || fail "pid namespaces: install: $(cat "$work/ns.install")"
  grep -q '^{"id":1,"ok":\[' "$work/ns.scan" || fail "pid namespaces: scan: $(cat "$work/ns.scan")"
  [ "$(head -c 524288 /dev/zero | tr '\0' w | sha1sum)" = "$(sha1sum < "$data/instances/two-pack-1/mods/slow.jar")" ] ||
    fail "pid namespaces: mods/slow.jar"
  [ -z "$(ours "$data/packs/two-pack-1")" ] || fail "pid namespaces: left: $(ours "$data/packs/two-pack-1")"
  echo "case 6 (pid namespaces): ok"
else
  echo "case 6 (pid namespaces): skipped (unshare needs root)"
fi

# 8. A mount that never answers below an instance. The mount is made in a
# mount namespace of its own; tarnavel-invoke inherits the FUSE descriptor,
# so the file system stays mounted, unanswered, while the launch runs.
inst="$data/instances/temp-pack-1"
mkdir -p "$inst/saves/nas"
printf '%s\n' '{"id":1,"cmd":"launch_instance","args":{"slug":"temp-pack-1"}}' > "$work/launch.in"
if unshare --mount --propagation private true 2>/dev/null; then
  started=$(now_ms)
  status=0
  timeout -s KILL 60 unshare --mount --propagation private python3 -c '
import ctypes, os, sys
nas, invoke, request = sys.argv[1:4]
try:
    fuse = os.open("/dev/fuse", os.O_RDWR)
except OSError as e:
    print("skip: no /dev/fuse (%s)" % e.strerror)
    sys.exit(0)
libc = ctypes.CDLL(None, use_errno=True)
options = ("fd=%d,rootmode=40000,user_id=0,group_id=0" % fuse).encode()
if libc.mount(b"tarnavel-test", nas.encode(), b"fuse", 6, options) != 0:  # MS_NOSUID | MS_NODEV
    print("skip: no FUSE mount (%s)" % os.strerror(ctypes.get_errno()))
    sys.exit(0)
os.set_inheritable(fuse, True)
os.dup2(os.open(request, os.O_RDONLY), 0)
os.execv(invoke, [invoke])
' "$inst/saves/nas" "$invoke" "$work/launch.in" > "$work/nas.out" 2>&1 || status=$?
  took=$(($(now_ms) - started))
  [ "$status" -ne 137 ] || fail "unanswered mount: launch_instance hung (killed after $took ms)"
  if grep -q '^skip: ' "$work/nas.out"; then
    echo "case 8 (unanswered mount): skipped ($(sed -n 's/^skip: //p' "$work/nas.out"))"
  else
    answer=$(grep '^{"id":1,' "$work/nas.out" || true)
    [ "$answer" = '{"id":1,"err":"no active session","kind":"not-signed-in"}' ] || fail "unanswered mount: $(cat "$work/nas.out")"
    echo "case 8 (unanswered mount): answered in $took ms"
  fi
else
  echo "case 8 (unanswered mount): skipped (a mount namespace needs root)"
fi

# 7, collected.
wait "$trickle_pid" || fail "trickle: exited $?"
wait "$burst_pid" || fail "burst: exited $?"
grep -q '^{"id":1,"ok":{"slug":"trickle-1"' "$work/trickle.out" || fail "trickle: $(cat "$work/trickle.out")"
[ "$(cat "$data/instances/trickle-1/mods/trickle.jar")" = abc ] || fail "trickle: mods/trickle.jar"
trickle_ms=$(cat "$work/trickle.ms")
[ "$trickle_ms" -ge 39000 ] || fail "trickle: finished in $trickle_ms ms"
grep -q '^{"id":1,"err":"request to [^ ]*/pack/burst.jar failed: the server stalled: no data arrived for 30 seconds","kind":"stalled","values":{"host":"[^"]*"}}' \
  "$work/burst.out" || fail "burst: $(cat "$work/burst.out")"
burst_ms=$(cat "$work/burst.ms")
[ "$burst_ms" -ge 30000 ] && [ "$burst_ms" -le 38000 ] || fail "burst: failed after $burst_ms ms"
echo "case 7 (stalls): trickle finished in $trickle_ms ms, the silence failed after $burst_ms ms"

exec 3>&-
wait "$fakes_pid" || fail "the fake exited with an error"
fakes_pid=
echo "temporaries end to end: ok"
