#!/bin/sh
# Deleting a 6,000-file instance on a slow disk (a pause before each removal
# stands in for about 2 ms a file) through tarnavel-invoke, in throwaway XDG
# folders: the instance leaves the list at once, Play and a reinstall of it
# are refused while it goes, the answer is no "does not answer", and after a
# kill -9 of the program right after the answer the next start finishes the
# removal, leaving nothing of it anywhere. Then, in a mount namespace of its
# own (root only), a deletion that keeps a mount point below the instance
# answers with the mount's path, however long it takes. Each place of ours
# the program removes from, made a link to a folder of the player's, is
# left alone by a start (which says it is a link) and by a deletion (refused
# while the place of removals is the link).
set -eu
tool="$1"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
data="$XDG_DATA_HOME/tarnavel"
fail() { echo "$1"; [ -f "$work/out" ] && cat "$work/out"; exit 1; }

python3 - "$work/p.mrpack" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("modrinth.index.json", "{}")
    z.writestr("overrides/mods/a.jar", "x")
PY
pack='{"meta":{"source":"modrinth","sourceId":"abc","name":"Big","version":"1","author":"","summary":"","mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15.0","iconUrl":null},"archivePath":"'"$work"'/p.mrpack","overridesRoot":"overrides","serverOverridesRoot":null,"serverPackUrl":null,"files":[]}'
install=$(printf '{"id":1,"cmd":"pack_install_client","args":{"pack":%s}}\n' "$pack")
printf '%s\n' "$install" | "$tool" | grep -q '^{"id":1,"ok":{"slug":"big-1",' || fail "install failed"
instance="$data/instances/big-1"
python3 - "$instance" <<'PY'
import os, sys
for w in range(6):
    d = os.path.join(sys.argv[1], "saves", "World %d" % w, "region")
    os.makedirs(d)
    for i in range(1000):
        with open(os.path.join(d, "r.%d.mca" % i), "w") as f:
            f.write("r")
PY

# Waits (up to 60 s) for the answer with id $1 in the running tool's output.
answer() {
  for _ in $(seq 600); do
    line=$(grep "^{\"id\":$1," "$work/out" || true)
    [ -n "$line" ] && { printf '%s\n' "$line"; return; }
    sleep 0.1
  done
  fail "no answer $1"
}

mkfifo "$work/in"
"$tool" --removal-pause-us 2000 <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"
echo '{"id":1,"cmd":"pack_delete_instance","args":{"slug":"big-1"}}' >&3
[ "$(answer 1)" = '{"id":1,"ok":{"kept":[]}}' ] || fail "delete: $(answer 1)"
echo '{"id":2,"cmd":"pack_instances","args":{}}' >&3
echo '{"id":3,"cmd":"launch_instance","args":{"slug":"big-1"}}' >&3
options='{"game_dir":"'"$instance"'","version":"1.20.1","loader_type":"fabric","loader_version":"0.15.0","username":"S","uuid":"u","access_token":"t","memory_min_mb":512,"memory_max_mb":1024,"width":854,"height":480,"fullscreen":false,"jvm_args":""}'
printf '{"id":4,"cmd":"launch_game","args":{"options":%s}}\n' "$options" >&3
printf '%s\n' "$install" | sed 's/"id":1/"id":5/' >&3
[ "$(answer 2)" = '{"id":2,"ok":[]}' ] || fail "still listed"
[ "$(answer 3)" = '{"id":3,"err":"instance not found: big-1","kind":"instance-gone","values":{"name":"big-1"}}' ] ||
  fail "play by the card"
[ "$(answer 4)" = '{"id":4,"err":"failed to launch game: this folder is still being deleted","kind":"being-deleted"}' ] ||
  fail "play into the folder: $(answer 4)"
[ "$(answer 5)" = '{"id":5,"err":"failed to install: this folder is still being deleted","kind":"being-deleted"}' ] ||
  fail "install into the folder: $(answer 5)"
left=$(find "$data/instances-being-deleted" -type f | wc -l)
[ "$left" -gt 0 ] || fail "the removal ended before the kill"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=
exec 3>&-
grep -q "does not answer" "$work/out" && fail "an answer said a place does not answer"
[ ! -e "$instance" ] || fail "the instance folder came back"

# The next start finishes what the killed one left.
out=$(printf '%s\n' '{"id":1,"cmd":"pack_instances","args":{}}' | "$tool")
[ "$out" = '{"id":1,"ok":[]}' ] || fail "listing after the restart: $out"
[ -z "$(find "$data/instances-being-deleted" -mindepth 1)" ] || fail "the removal was not finished"
[ -z "$(find "$data" -name 'r.*.mca')" ] || fail "files of the instance are left"

for place in removed-files store game-folders instances-being-deleted; do
  player="$work/player-$place"
  mkdir -p "$player/Backup World" "$player/big-1.1-2-0/saves"
  echo w >"$player/Backup World/level.dat"
  echo s >"$player/screenshot.png"
  echo o >"$player/big-1.1-2-0/saves/level.dat"
  before=$(cd "$player" && find . -type f -exec sha1sum {} + | sort)
  rm -rf "${data:?}/$place"
  ln -s "$player" "$data/$place"
  printf '%s\n' "$install" | "$tool" >/dev/null 2>&1
  echo '{"id":1,"cmd":"pack_delete_instance","args":{"slug":"big-1"}}' | "$tool" >"$work/out" 2>"$work/err"
  grep -qF "$data/$place is a link to $player, not a folder; nothing is written or removed through it" "$work/err" ||
    fail "$place: the start did not say it is a link: $(cat "$work/err")"
  [ "$(cd "$player" && find . -type f -exec sha1sum {} + | sort)" = "$before" ] || fail "$place: the player's files changed"
  if [ "$place" = instances-being-deleted ]; then
    grep -qF '{"id":1,"err":"cannot delete instance big-1: '"$data"'/instances-being-deleted is a link to' "$work/out" ||
      fail "$place: the deletion was not refused"
    [ -f "$instance/instance.json" ] || fail "$place: the instance left the list"
  else
    [ "$(cat "$work/out")" = '{"id":1,"ok":{"kept":[]}}' ] || fail "$place: the deletion failed"
    [ ! -e "$instance" ] || fail "$place: the instance stayed"
  fi
  rm "$data/$place"
done
echo '{"id":1,"cmd":"pack_delete_instance","args":{"slug":"big-1"}}' | "$tool" >/dev/null

if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  printf '%s\n' "$install" | "$tool" >/dev/null
  mkdir -p "$instance/saves/nas" "$work/share"
  echo kept >"$work/share/world.dat"
  python3 - "$instance" <<'PY'
import os, sys
d = os.path.join(sys.argv[1], "config")
os.makedirs(d)
for i in range(2500):
    open(os.path.join(d, "c%d" % i), "w").close()
PY
  kept=$(unshare -m sh -c '
    mount --make-rprivate / && mount --bind "$2" "$3/saves/nas" &&
    echo "{\"id\":1,\"cmd\":\"pack_delete_instance\",\"args\":{\"slug\":\"big-1\"}}" | "$1" --removal-pause-us 2000 2>/dev/null' \
    sh "$tool" "$work/share" "$instance")
  [ "$kept" = '{"id":1,"ok":{"kept":[{"place":"saves/nas","path":"'"$instance"'/saves/nas"}]}}' ] ||
    { echo "kept: $kept"; exit 1; }
  [ -f "$work/share/world.dat" ] || { echo "the mount's files went"; exit 1; }
  [ ! -e "$instance/config" ] && [ ! -e "$instance/instance.json" ] || { echo "the rest stayed"; exit 1; }
fi
echo "instance deletion: ok"
