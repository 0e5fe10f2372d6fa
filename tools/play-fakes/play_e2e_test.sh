#!/bin/sh
# A whole Play through tarnavel-invoke against the loopback game-host fakes:
# the version is prepared (document, client jar, library, asset index and
# objects) and a real Java runs the fake version's main class. A second Play
# of the same game directory downloads no game file. A Fabric Play installs
# the loader from the fake metadata service and Maven repository and runs the
# loader's main class; a legacy Fabric Play of a version that service does not
# list fails with the loader's reason. A Forge Play chooses the recommended
# build from the fake Forge files host, fetches and verifies its installer
# from the fake Forge Maven, installs it from the JAR (its processor, a small
# Java program, run by the real Java), and runs the loader's main class.
set -eu
. "$(dirname "$0")/play_common.sh"

# The game's log lines in order: the command line, then the class's output.
check_run() {
  grep -qx '{"id":1,"ok":null}' "$work/out" || fail "$1: answer"
  grep '"event":"launch-log"' "$work/out" > "$work/logs" || fail "$1: no launch-log"
  [ "$(wc -l < "$work/logs")" -eq 3 ] || fail "$1: expected three launch-log events"
  first=$(sed -n 1p "$work/logs")
  printf '%s\n' "$first" | grep -q "$java_home/bin/java " || fail "$1: command line: $first"
  printf '%s\n' "$first" | grep -q -- '--accessToken <access_token>' || fail "$1: masked token: $first"
  printf '%s\n' "$first" | grep -q ' Hello ' || fail "$1: main class: $first"
  ! grep -q secret-token "$work/out" || fail "$1: the token reached the output"
  [ "$(sed -n 2p "$work/logs")" = '{"event":"launch-log","payload":"user=Steve version=fake-1.0"}' ] ||
    fail "$1: second log line"
  [ "$(sed -n 3p "$work/logs")" = '{"event":"launch-log","payload":"library says hi"}' ] ||
    fail "$1: third log line"
  [ "$(grep -c '"event":"launch-close"' "$work/out")" -eq 1 ] || fail "$1: launch-close count"
  grep -qx '{"event":"launch-close","payload":5}' "$work/out" || fail "$1: exit code"
}

# Every prepared file, with the SHA-1 of what the fakes serve.
check_files() {
  g="$work/game"
  [ "$(sha1sum < "$g/versions/fake-1.0/fake-1.0.jar")" = "$(sha1sum < "$work/client.jar")" ] || fail "client jar"
  [ "$(sha1sum < "$g/libraries/org/example/greeting/1.0/greeting-1.0.jar")" = "$(sha1sum < "$work/greeting.jar")" ] ||
    fail "library jar"
  [ -s "$g/versions/fake-1.0/fake-1.0.json" ] || fail "version document"
  [ -s "$g/assets/indexes/fake.json" ] || fail "asset index"
  for text in "first asset object" "second asset object"; do
    h=$(printf '%s\n' "$text" | sha1sum | cut -c1-40)
    f="$g/assets/objects/$(printf '%s' "$h" | cut -c1-2)/$h"
    [ "$(sha1sum < "$f" | cut -c1-40)" = "$h" ] || fail "asset object $h"
  done
}

play
check_run "first run"
check_files
for c in check manifest document index client library; do
  [ "$(count $c)" = 1 ] || fail "first run: $c fetched $(count $c) times"
done
[ "$(count objects)" = 2 ] || fail "first run: objects fetched $(count objects) times"

# The second Play reads the manifest, the version document and the asset index
# again to list the files, but finds every file in place.
play
check_run "second run"
check_files
for c in objects client library; do
  [ "$(count $c)" = 0 ] || fail "second run: $c fetched $(count $c) times"
done
[ -n "$(ls "$work/data/tarnavel/known-good")" ] || fail "second run: no record of good files in the data folder"
[ -z "$(find "$work/game" -path '*known-good*')" ] || fail "second run: a record of good files in the game folder"

# Files changed in place between Plays, each to its old size with its old
# modification time put back: the record of good files from the last Play
# no longer holds them (their change time moved), so they are hashed again;
# the client jar, whose content now differs, is fetched again, and the
# library, written back with the same content, is not.
client_jar="$work/game/versions/fake-1.0/fake-1.0.jar"
library_jar="$work/game/libraries/org/example/greeting/1.0/greeting-1.0.jar"
edit_in_place() {
  touch -r "$client_jar" "$work/client-mtime"
  printf 'X' | dd of="$client_jar" bs=1 seek=10 conv=notrunc status=none
  touch -r "$work/client-mtime" "$client_jar"
  touch -r "$library_jar" "$work/library-mtime"
  cat "$library_jar" > "$work/library-copy"
  dd if="$work/library-copy" of="$library_jar" conv=notrunc status=none
  touch -r "$work/library-mtime" "$library_jar"
  [ "$(sha1sum < "$client_jar")" != "$(sha1sum < "$work/client.jar")" ] || fail "the edit left the jar as it was"
}
play '"event":"launch-close"' 1 true edit_in_place
check_run "run after an edit in place"
check_files
[ "$(count client)" = 1 ] || fail "after an edit in place: client fetched $(count client) times"
for c in objects library; do
  [ "$(count $c)" = 0 ] || fail "after an edit in place: $c fetched $(count $c) times"
done
# Leftovers of killed writers under the program's own temporary names
# (nobody holds them) neither stop a Play nor stay behind; a name of the old
# "<name>.<digits>-<digits>.tmp" form is a player's and stays.
plant_leftovers() {
  for f in versions/fake-1.0/fake-1.0.jar versions/fake-1.0/fake-1.0.json \
    libraries/org/example/greeting/1.0/greeting-1.0.jar; do
    mkdir -p "$work/leftover-game/$(dirname "$f")"
    n=0
    while [ "$n" -lt 40 ]; do
      printf x > "$work/leftover-game/$f.tarnavel-$(printf '%016x' "$n").tmp"
      n=$((n + 1))
    done
  done
  players="$work/leftover-game/versions/fake-1.0/fake-1.0.jar.$invoke_pid-0.tmp"
  printf old > "$players"
}
options=$(launch_options "$work/leftover-game" "")
play '"event":"launch-close"' 1 true plant_leftovers
check_run "leftovers of killed writers"
[ -z "$(find "$work/leftover-game" -name '*.tarnavel-*.tmp')" ] ||
  fail "leftovers stayed: $(find "$work/leftover-game" -name '*.tarnavel-*.tmp' | head -3)"
[ "$(cat "$players")" = old ] ||
  fail "leftovers: a player's file went"
[ "$(sha1sum < "$work/leftover-game/versions/fake-1.0/fake-1.0.jar")" = "$(sha1sum < "$work/client.jar")" ] ||
  fail "leftovers: client jar"

# Fabric: the loader's profile and library come from the fakes, the loader
# folder gets its version document, and Java runs the loader's main class
# with the profile's game arguments and the game's own library on the path.
options=$(launch_options "$work/fabric-game" fabric)
play
grep -qx '{"id":1,"ok":null}' "$work/out" || fail "fabric: answer"
grep '"event":"launch-log"' "$work/out" > "$work/logs" || fail "fabric: no launch-log"
first=$(sed -n 1p "$work/logs")
printf '%s\n' "$first" | grep -q ' Knot ' || fail "fabric: main class: $first"
printf '%s\n' "$first" | grep -q 'knot-0.9.0.jar' || fail "fabric: loader library: $first"
[ "$(sed -n 2p "$work/logs")" = '{"event":"launch-log","payload":"knot flag=on"}' ] || fail "fabric: loader output"
[ "$(sed -n 3p "$work/logs")" = '{"event":"launch-log","payload":"library says hi"}' ] || fail "fabric: library"
grep -qx '{"event":"launch-close","payload":7}' "$work/out" || fail "fabric: exit code"
loader_dir="$work/fabric-game/loader/fabric"
[ "$(sha1sum < "$loader_dir/libraries/net/example/knot/0.9.0/knot-0.9.0.jar")" = "$(sha1sum < "$work/knot.jar")" ] ||
  fail "fabric: loader jar"
[ -s "$loader_dir/versions/fabric-loader-0.9.0-fake-1.0/fabric-loader-0.9.0-fake-1.0.json" ] ||
  fail "fabric: version document"
for c in versions profile loader; do
  [ "$(count $c)" = 1 ] || fail "fabric: $c fetched $(count $c) times"
done

# Legacy Fabric over a version its service does not list.
options=$(launch_options "$work/legacy-game" legacyfabric)
play '"id":1,'
expected='{"id":1,"err":"failed to launch game: Loader(VersionNotFound(\"LegacyFabric doesn'"'"'t support Minecraft fake-1.0\"))","kind":"unknown-loader-version"}'
[ "$(grep '"id":1,' "$work/out")" = "$expected" ] || fail "legacy fabric: answer"
[ "$(count legacy)" = 1 ] || fail "legacy fabric: versions fetched $(count legacy) times"

# Forge: the recommended build of the fake list, its verified installer
# installed from the JAR (the processor downloaded and run by the real Java
# writes the file the loader's main class prints), then the loader's main
# class with the version JSON's arguments and the loader and game libraries
# on the path.
options=$(launch_options "$work/forge-game" forge)
loader_dir="$work/forge-game/loader/forge"
# The second Play of the same game directory, against the same fakes, finds
# the build installed: it asks for the list and the promotions to choose the
# build, but fetches nothing for the installer (neither its ".sha1" nor the
# JAR) and installs nothing again: the installer's data file, removed in
# between, stays away.
forget_data() { rm "$loader_dir/libraries/data/mappings.txt"; }
play '"event":"launch-close"' 2 forget_data
for id in 1 2; do
  grep -qx "{\"id\":$id,\"ok\":null}" "$work/out" || fail "forge: answer $id"
done
# The installer's status lines reach the Play log before the game's: the
# processor's run and its output on the first Play, the wait for the list
# on the second, once a build is recorded; then the command line and the
# game's output.
grep '"event":"launch-log"' "$work/out" > "$work/all-logs"
for line in '[patcher] Running: net.example:stamp:1.0' 'stamped fake-1.0' 'Waiting for the Forge version list at '; do
  grep -qF "\"payload\":\"$line" "$work/all-logs" || fail "forge: no Play log line $line"
done
grep -e ' ForgeMain ' -e '"payload":"forge flag=' -e '"payload":"library says hi"' "$work/all-logs" > "$work/logs"
[ "$(wc -l < "$work/logs")" -eq 6 ] || fail "forge: expected three game launch-log events a run"
for run in 0 3; do
  first=$(sed -n $((run + 1))p "$work/logs")
  printf '%s\n' "$first" | grep -q ' ForgeMain ' || fail "forge: main class: $first"
  printf '%s\n' "$first" | grep -q 'forge-fake-1.0-1.0.0-universal.jar' || fail "forge: loader library: $first"
  printf '%s\n' "$first" |
    grep -qF -- "-Dforge.patched=$loader_dir/libraries/net/minecraftforge/patched/fake-1.0/patched-fake-1.0.txt" ||
    fail "forge: jvm argument: $first"
  [ "$(sed -n $((run + 2))p "$work/logs")" = \
    '{"event":"launch-log","payload":"forge flag=on patched=mapped by the installer for fake-1.0"}' ] ||
    fail "forge: loader output"
  [ "$(sed -n $((run + 3))p "$work/logs")" = '{"event":"launch-log","payload":"library says hi"}' ] ||
    fail "forge: library"
done
[ "$(grep -c '^{"event":"launch-close","payload":9}$' "$work/out")" -eq 2 ] || fail "forge: exit codes"
[ "$(sha1sum < "$loader_dir/libraries/net/minecraftforge/forge/fake-1.0-1.0.0/forge-fake-1.0-1.0.0-universal.jar")" = \
  "$(sha1sum < "$work/forge.jar")" ] || fail "forge: loader jar"
[ -s "$loader_dir/versions/fake-1.0-forge-1.0.0/fake-1.0-forge-1.0.0.json" ] || fail "forge: version JSON"
[ ! -e "$loader_dir/libraries/data/mappings.txt" ] || fail "forge: installed again"
for c in forge-installer forge-installer-sha1 forge-universal forge-processor; do
  [ "$(count $c)" = 1 ] || fail "forge: $c fetched $(count $c) times"
done
for c in forge-list forge-promotions; do
  [ "$(count $c)" = 2 ] || fail "forge: $c fetched $(count $c) times"
done

# The exact build installed above launches while the Forge files host is
# down and the installer's ".sha1" answers 503: it needs neither, and asks
# for nothing of either host.
forge_down() { fakes_say forge-down; }
options=$(launch_options "$work/forge-game" forge 1.0.0)
play '"event":"launch-close"' 1 true forge_down
grep -qx '{"id":1,"ok":null}' "$work/out" || fail "forge offline: answer"
grep -qx '{"event":"launch-log","payload":"forge flag=on patched=mapped by the installer for fake-1.0"}' "$work/out" ||
  fail "forge offline: loader output"
grep -qx '{"event":"launch-close","payload":9}' "$work/out" || fail "forge offline: exit code"
for c in forge-list forge-promotions forge-installer forge-installer-sha1; do
  [ "$(count $c)" = 0 ] || fail "forge offline: $c fetched $(count $c) times"
done

echo "play e2e: ok"
