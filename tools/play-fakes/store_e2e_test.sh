#!/bin/sh
# Verified files shared between game folders through tarnavel-invoke against
# the loopback game-host fakes: a second game folder on the same version
# downloads no game file and takes next to no disk of its own; a file
# changed in place in one folder is fetched again and never handed to a new
# folder; a deleted instance takes its links and the files only it held
# with it; a game folder on another file system gets copies and plays.
set -eu
. "$(dirname "$0")/play_common.sh"

# A client jar of some weight, so that the disk a folder takes is mostly
# the shared files.
head -c 8388608 /dev/urandom > "$work/client/padding.bin"
"$java_home/bin/jar" cf "$work/client.jar" -C "$work/client" .
store="$work/data/tarnavel/store"
client_sha1=$(sha1sum < "$work/client.jar" | cut -c1-40)

played() {
  grep -qx '{"id":1,"ok":null}' "$work/out" || fail "$1: answer"
  grep -qx '{"event":"launch-log","payload":"library says hi"}' "$work/out" || fail "$1: the game did not run"
}
fetched_nothing() {
  for c in objects client library; do
    [ "$(count $c)" = 0 ] || fail "$1: $c fetched $(count $c) times"
  done
}
same_file() { [ "$(stat -c '%d %i' "$1")" = "$(stat -c '%d %i' "$2")" ]; }
jar_of() { printf '%s/versions/fake-1.0/fake-1.0.jar' "$1"; }

options=$(launch_options "$work/a" "")
play
played "first folder"
[ "$(count client)" = 1 ] || fail "first folder: client fetched $(count client) times"

options=$(launch_options "$work/b" "")
play
played "second folder"
fetched_nothing "second folder"
same_file "$(jar_of "$work/a")" "$(jar_of "$work/b")" || fail "second folder: the client jar is no link"
one=$(du -sk "$work/a" | cut -f1)
both=$(du -skc "$work/a" "$work/b" | tail -1 | cut -f1)
[ $((both * 100)) -le $((one * 105)) ] || fail "two folders take ${both} KiB, one ${one} KiB"
echo "du: one folder ${one} KiB, both ${both} KiB"

# The client jar changed in place through the second folder's link, its
# modification time put back.
jar_b=$(jar_of "$work/b")
touch -r "$jar_b" "$work/mtime"
printf 'X' | dd of="$jar_b" bs=1 seek=100 conv=notrunc status=none
touch -r "$work/mtime" "$jar_b"
options=$(launch_options "$work/a" "")
play
played "first folder after the change"
[ "$(count client)" = 1 ] || fail "first folder after the change: client fetched $(count client) times"
[ "$(sha1sum < "$(jar_of "$work/a")" | cut -c1-40)" = "$client_sha1" ] || fail "first folder after the change: jar"
# A new folder gets the fresh verified copy, never the changed one.
options=$(launch_options "$work/c" "")
play
played "new folder after the change"
fetched_nothing "new folder after the change"
[ "$(sha1sum < "$(jar_of "$work/c")" | cut -c1-40)" = "$client_sha1" ] || fail "new folder after the change: jar"
options=$(launch_options "$work/b" "")
play
played "changed folder"
[ "$(sha1sum < "$jar_b" | cut -c1-40)" = "$client_sha1" ] || fail "changed folder: jar"
same_file "$jar_b" "$(jar_of "$work/a")" || fail "changed folder: the fresh jar is no link"

# A deleted instance takes its links with it: the other folders stay
# whole, and what only it held leaves the store.
delete_instance() {
  printf '{"id":1,"cmd":"pack_delete_instance","args":{"slug":"%s"}}\n' "$2" |
    env XDG_DATA_HOME="$1" "$invoke" --endpoints "$work/endpoints.json" > "$work/out"
  grep -qx '{"id":1,"ok":{"kept":\[\]}}' "$work/out" || fail "delete $2: answer"
  [ ! -e "$1/tarnavel/instances/$2" ] || fail "delete $2: the instance stayed"
}
options=$(launch_options "$work/data/tarnavel/instances/mine" "")
play
played "instance"
fetched_nothing "instance"
delete_instance "$work/data" mine
[ -z "$(find "$store/sha1" -type f -links 1)" ] || fail "delete: files no folder links to stayed"
for g in a b c; do
  [ "$(sha1sum < "$(jar_of "$work/$g")" | cut -c1-40)" = "$client_sha1" ] || fail "delete: folder $g lost its jar"
done
[ -f "$store/sha1/$(printf %s "$client_sha1" | cut -c1-2)/$client_sha1" ] || fail "delete: a shared file left the store"
options=$(launch_options "$work/solo-data/tarnavel/instances/solo" "")
invoke_env="XDG_DATA_HOME=$work/solo-data"
play
invoke_env=
played "lone instance"
[ -n "$(find "$work/solo-data/tarnavel/store/sha1" -type f)" ] || fail "lone instance: nothing stored"
delete_instance "$work/solo-data" solo
[ -z "$(find "$work/solo-data/tarnavel/store/sha1" -type f)" ] || fail "delete: the lone instance's files stayed"

# A store file nothing links to (left by a folder removed by hand) goes at
# the next start.
rm -rf "$work/c"
options=$(launch_options "$work/b" "")
play
played "after a folder went"
orphans=$(find "$store/sha1" -type f -links 1 | wc -l)
[ "$orphans" = 0 ] || fail "start: $orphans files no folder links to stayed"

# A game folder on another file system: copies, and it plays.
if [ "$(stat -c %d /dev/shm 2>/dev/null)" != "$(stat -c %d "$work")" ] && [ -w /dev/shm ]; then
  far=$(mktemp -d /dev/shm/tarnavel-store-e2e.XXXXXX)
  options=$(launch_options "$far/game" "")
  play
  played "folder on another file system"
  fetched_nothing "folder on another file system"
  [ "$(stat -c %h "$(jar_of "$far/game")")" = 1 ] || fail "another file system: the jar is no copy"
  [ "$(sha1sum < "$(jar_of "$far/game")" | cut -c1-40)" = "$client_sha1" ] || fail "another file system: jar"
  rm -rf "$far"
fi
echo "store e2e: ok"
