#!/bin/sh
# Writes into game folders and instances through tarnavel-invoke against the
# loopback file host, on a real file system: links and hard links keep what
# they lead to, a full disk leaves every old file whole, leftovers of killed
# writers stop nothing, 255-byte names sync, a stalled manifest host
# ends the sync with a clear error and a later sync works, and two processes
# syncing one folder both end well. Run inside the keyring session (throwaway
# XDG folders); the full-disk cases mount a small tmpfs and need root.
set -eu
fake="$1"
invoke="$2"
. "$(dirname "$0")/../common/fakes_session.sh"
. "$(dirname "$0")/file_host_cases.sh"

start_fakes "$work/out" '^ready ' "$fake" cases
srv=$(sed -n 's/^ready //p' "$work/out")
server() { sed -n "s/^server $1 //p" "$work/out"; }
no_temporaries() {
  left=$(find "$1" -name '*.tmp' | head -3)
  [ -z "$left" ] || fail "$2: temporaries left: $left"
}

# 1. A full disk: the old file stays whole under its name, no temporary is
# left, and the error names the file and the system's reason.
if small_disk "$work/small" "sync onto a full disk"; then
  game="$work/small/game"
  mkdir -p "$game/mods"
  head -c 307200 /dev/zero | tr '\0' o > "$game/mods/big.jar"
  before=$(sha1sum < "$game/mods/big.jar")
  answer=$(sync_answer "$(server big)" "$game")
  [ "$answer" = "{\"id\":1,\"err\":\"cannot write $game/mods/big.jar: No space left on device\",\"kind\":\"disk-full\"}" ] ||
    fail "full disk: $answer"
  [ "$(sha1sum < "$game/mods/big.jar")" = "$before" ] || fail "full disk: the old file changed"
  no_temporaries "$game" "full disk"
fi

# 2. Names of 255 bytes (and 83 three-byte characters) sync.
game="$work/long"
expect_ok "$(sync_answer "$(server long)" "$game")" "long names"
[ "$(cat "$game/mods/$(python3 -c 'print("n" * 251)').jar")" = long ] || fail "long names: the mods file"
[ "$(find "$game/resourcepacks" -name '*.zip' | wc -l)" -eq 1 ] || fail "long names: the resource pack"
no_temporaries "$game" "long names"

# 3. Leftovers of killed writers under the program's own temporary names
# (nobody holds them) neither stop the sync nor stay; names of the old
# "<name>.<digits>-<digits>.tmp" form are a player's and stay.
game="$work/leftovers"
mkdir -p "$game/mods/sub" "$game/config"
n=0
while [ "$n" -lt 40 ]; do
  tag=$(printf '%016x' "$n")
  for f in mods/keep.jar mods/sub/new.jar config/a.cfg servers.dat; do printf x > "$game/$f.tarnavel-$tag.tmp"; done
  n=$((n + 1))
done
printf old > "$game/servers.dat.2147483646-0.tmp"
expect_ok "$(sync_answer "$srv" "$game")" "leftovers"
[ "$(cat "$game/mods/keep.jar")" = keep ] || fail "leftovers: mods/keep.jar"
left=$(find "$game" -name '*.tarnavel-*.tmp' | head -3)
[ -z "$left" ] || fail "leftovers: left: $left"
[ "$(cat "$game/servers.dat.2147483646-0.tmp")" = old ] || fail "leftovers: a player's file went"

# 4. A manifest host that accepts and never answers: the sync ends within
# about half a minute with an error that says the server stalled, and the
# next sync of that folder works.
game="$work/stalled"
start=$(date +%s)
answer=$(sync_answer "$(server stall)" "$game")
elapsed=$(($(date +%s) - start))
printf '%s\n' "$answer" | grep -q '"err":"request to .* failed: the server stalled: no data arrived for 30 seconds"' ||
  fail "stall: $answer"
[ "$elapsed" -lt 44 ] || fail "stall: the sync took $elapsed s"
expect_ok "$(sync_answer "$(server stall)" "$game")" "after the stall"
[ "$(cat "$game/mods/late.jar")" = late ] || fail "after the stall: mods/late.jar"

# 5. Two processes syncing one folder at once: one waits for the other, both
# end well, and the folder is whole.
game="$work/two"
sync_call "$(server two)" "$game" | "$invoke" > "$work/two.a" &
first=$!
sync_call "$(server two)" "$game" | "$invoke" > "$work/two.b" &
second=$!
wait "$first" || fail "two processes: the first exited $?"
wait "$second" || fail "two processes: the second exited $?"
for f in a b; do expect_ok "$(grep '^{"id":1,' "$work/two.$f")" "two processes ($f)"; done
[ "$(head -c 262144 /dev/zero | tr '\0' s | sha1sum)" = "$(sha1sum < "$game/mods/slow.jar")" ] ||
  fail "two processes: mods/slow.jar"
[ "$(cat "$game/mods/b.jar")" = b ] || fail "two processes: mods/b.jar"
no_temporaries "$game" "two processes"

# 6. A pack reinstalled over links and hard links: the files they lead to
# stay as they were; a linked folder the pack writes into is refused before
# anything is written; a full disk leaves the old files whole.
python3 - "$work/pack.mrpack" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("modrinth.index.json", "{}")
    z.writestr("overrides/mods/ov.jar", "override jar")
    z.writestr("overrides/config/ov.toml", "override toml")
PY
files="$(pack_file dl.jar mods/dl.jar),$(pack_file big.jar mods/big.jar),$(pack_file sodium.jar mods/sodium.jar),$(pack_file dl.toml config/dl.toml)"
pack=$(pack_json "Safe Pack" "$work/pack.mrpack" "$files")
install() { pack_answer pack_install_client "$pack"; }
inst="$XDG_DATA_HOME/tarnavel/instances/safe-pack-1"
install | grep -q '"ok":{"slug":"safe-pack-1"' || fail "pack: first install"

mkdir -p "$work/outside"
printf "player's build" > "$work/outside/sodium.jar"
ln -sf "$work/outside/sodium.jar" "$inst/mods/sodium.jar"
printf "other instance's jar" > "$work/outside/other-dl.jar"
ln -f "$work/outside/other-dl.jar" "$inst/mods/dl.jar"
printf "other instance's override" > "$work/outside/other-ov.jar"
ln -f "$work/outside/other-ov.jar" "$inst/mods/ov.jar"
install | grep -q '"ok":{"slug":"safe-pack-1"' || fail "pack: reinstall over links"
[ "$(cat "$work/outside/sodium.jar")" = "player's build" ] || fail "pack: written through the link"
[ "$(cat "$work/outside/other-dl.jar")" = "other instance's jar" ] || fail "pack: written through the hard link"
[ "$(cat "$work/outside/other-ov.jar")" = "other instance's override" ] || fail "pack: override through the hard link"
[ ! -L "$inst/mods/sodium.jar" ] && [ "$(cat "$inst/mods/sodium.jar")" = "pack's sodium" ] || fail "pack: mods/sodium.jar"
[ "$(cat "$inst/mods/dl.jar")" = "downloaded jar" ] || fail "pack: mods/dl.jar"
[ "$(cat "$inst/mods/ov.jar")" = "override jar" ] || fail "pack: mods/ov.jar"

mkdir -p "$work/shared-config"
printf mine > "$work/shared-config/mine.toml"
rm -rf "$inst/config"
ln -s "$work/shared-config" "$inst/config"
answer=$(install)
[ "$answer" = "{\"id\":1,\"err\":\"config is a link to $work/shared-config; refusing to install\",\"kind\":\"linked-folder\",\"values\":{\"path\":\"config\"}}" ] ||
  fail "pack: linked config: $answer"
[ "$(ls "$work/shared-config")" = mine.toml ] || fail "pack: written into the linked config: $(ls "$work/shared-config")"
rm "$inst/config"
no_temporaries "$XDG_DATA_HOME/tarnavel" "pack"

if small_disk "$inst" "pack reinstall onto a full disk"; then
  mkdir -p "$inst/mods"
  head -c 307200 /dev/zero | tr '\0' o > "$inst/mods/big.jar"
  printf old > "$inst/mods/dl.jar"
  before=$(sha1sum < "$inst/mods/big.jar")
  answer=$(install)
  [ "$answer" = "{\"id\":1,\"err\":\"cannot write $inst/mods/big.jar: No space left on device\",\"kind\":\"disk-full\"}" ] ||
    fail "pack: full disk: $answer"
  [ "$(sha1sum < "$inst/mods/big.jar")" = "$before" ] || fail "pack: full disk: the old file changed"
  no_temporaries "$inst" "pack: full disk"
fi

exec 3>&-
wait "$fakes_pid" || fail "the fake exited with an error"
fakes_pid=
echo "file-system safety end to end: ok"
