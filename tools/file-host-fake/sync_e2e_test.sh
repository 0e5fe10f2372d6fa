#!/bin/sh
# sync_mods twice through tarnavel-invoke against the loopback file host:
# every "sync-progress" line comes before the answer, the game directory ends
# in line with the manifest, and the second run fetches only the manifest.
set -eu
fake="$1"
invoke="$2"
. "$(dirname "$0")/../common/fakes_session.sh"

start_fakes "$work/out" '^ready ' "$fake"
url=$(sed -n 's/^ready //p' "$work/out")

game="$work/game"
mkdir -p "$game/mods/empty/deeper" "$game/saves"
printf keep > "$game/mods/keep.jar"
printf old > "$game/mods/old.jar"
printf server > "$game/mods/server.jar"
printf opts > "$game/options.txt"
printf world > "$game/saves/level.dat"

# What the prune takes out is kept under the data folder and each move told.
export XDG_DATA_HOME="$work/data"
# Each line names the game folder it is of.
synced="{\"event\":\"sync-progress\",\"payload\":{\"current\":0,\"total\":3,\"message\":\"3 files to sync\",\"gameDir\":\"$game\"}}
{\"event\":\"sync-progress\",\"payload\":{\"current\":1,\"total\":3,\"message\":\"synced keep.jar\",\"gameDir\":\"$game\"}}
{\"event\":\"sync-progress\",\"payload\":{\"current\":2,\"total\":3,\"message\":\"synced sub\\\\new.jar\",\"gameDir\":\"$game\"}}
{\"event\":\"sync-progress\",\"payload\":{\"current\":3,\"total\":3,\"message\":\"synced a.cfg\",\"gameDir\":\"$game\"}}"
call="{\"id\":1,\"cmd\":\"sync_mods\",\"args\":{\"manifestUrl\":\"$url\",\"gameDir\":\"$game\"}}"
actual=$(printf '%s\n' "$call" | "$invoke")
kept=$(cd "$XDG_DATA_HOME/tarnavel/removed-files" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
case "$kept" in
  "./game-"*/mods/old.jar" ./game-"*/mods/server.jar" ") ;;
  *) fail "removed files: $kept" ;;
esac
for f in old server; do
  where=$(cd "$XDG_DATA_HOME/tarnavel/removed-files" && find . -path "*/mods/$f.jar")
  printf '%s\n' "$actual" | grep -qF "\"message\":\"moved mods/$f.jar to $XDG_DATA_HOME/tarnavel/removed-files/${where#./}\"" ||
    { echo "first run, no move of $f.jar told:"; echo "$actual"; exit 1; }
done
[ "$(printf '%s\n' "$actual" | head -4)" = "$synced" ] || { echo "first run, unexpected output:"; echo "$actual"; exit 1; }
[ "$(printf '%s\n' "$actual" | tail -1)" = '{"id":1,"ok":null}' ] || { echo "first run, no answer last:"; echo "$actual"; exit 1; }
actual=$(printf '%s\n' "$call" | "$invoke")
[ "$actual" = "$synced
{\"id\":1,\"ok\":null}" ] || { echo "second run, unexpected output:"; echo "$actual"; exit 1; }

tree=$(cd "$game" && find . | LC_ALL=C sort | tr '\n' ' ')
[ "$tree" = ". ./config ./config/a.cfg ./mods ./mods/keep.jar ./mods/sub ./mods/sub/new.jar ./options.txt ./saves ./saves/level.dat " ] ||
  fail "game directory: $tree"
[ "$(cat "$game/mods/sub/new.jar")" = new ] || fail "mods/sub/new.jar"

exec 3>&-
wait "$fakes_pid" || fail "the fake exited with an error"
fakes_pid=
expect_count() {
  grep -qx "$1 $2" "$work/out" || { echo "FAIL: expected $1 $2"; cat "$work/out"; exit 1; }
}
expect_count manifest 2
expect_count files 2
expect_count file.0 0
expect_count file.3 0
echo "sync end to end: ok"
