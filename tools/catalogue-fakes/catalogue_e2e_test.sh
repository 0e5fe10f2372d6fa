#!/bin/sh
# The catalogue commands and pack_open_remote through tarnavel-invoke against the loopback
# catalogue fakes, with the CurseForge key stored in the real keyring of a
# throwaway session by set_curseforge_key.
set -eu
fakes="$1"
invoke="$2"
. "$(dirname "$0")/../common/fakes_session.sh"

start_fakes "$work/counters" '^ready$' "$fakes" "$work/endpoints.json"

# Calls of one process run side by side, so each step that depends on the
# one before is its own process.
call() {
  printf '%s\n' "$@" | "$invoke" --endpoints "$work/endpoints.json"
}
out=$(call '{"id":1,"cmd":"pack_search","args":{"source":"curseforge","query":"c"}}')
out="$out
$(call '{"id":2,"cmd":"set_curseforge_key","args":{"key":"  K-e2e \n"}}')"
out="$out
$(call \
  '{"id":3,"cmd":"pack_search","args":{"source":"curseforge","query":"c"}}' \
  '{"id":4,"cmd":"pack_versions","args":{"source":"curseforge","projectId":"77","mcVersion":null}}' \
  '{"id":5,"cmd":"pack_search","args":{"source":"modrinth","query":"big"}}' \
  '{"id":6,"cmd":"pack_versions","args":{"source":"modrinth","projectId":"big"}}' \
  '{"id":7,"cmd":"pack_search","args":{"source":"curseForge","query":"c"}}')"
mr_base=$(sed -n 's/.*"modrinthApi":"\([^"]*\)".*/\1/p' "$work/endpoints.json")
open_remote='{"id":8,"cmd":"pack_open_remote","args":{"source":"modrinth","projectId":"big","fileRef":"'"$mr_base"'/files/Big.mrpack","fileName":"Big.mrpack"}}'
out="$out
$(call "$open_remote")
$(call "$(printf '%s' "$open_remote" | sed 's/"id":8/"id":9/')")"
expect() {
  printf '%s\n' "$out" | grep -qxF -- "$1" || { echo "missing answer: $1"; echo "$out"; exit 1; }
}
expect '{"id":1,"err":"CurseForge API key missing — add it in Settings","kind":"other"}'
expect '{"id":2,"ok":null}'
expect '{"id":3,"ok":[{"source":"curseForge","id":"77","slug":"c","name":"C","author":"","summary":"","iconUrl":null,"downloads":9}]}'
expect '{"id":4,"ok":[{"fileRef":"cf:77:88","name":"C 1","mcVersion":"1.20.1","loader":"forge","releaseType":"release","isServerPack":false}]}'
expect '{"id":5,"ok":[{"source":"modrinth","id":"big","slug":"big","name":"Big","author":"A","summary":"","iconUrl":null,"downloads":5}]}'
expect '{"id":6,"ok":[{"fileRef":"https://cdn.example/Big.mrpack","name":"Big.mrpack","mcVersion":"1.20","loader":"fabric","releaseType":"beta","isServerPack":false}]}'
expect '{"id":7,"err":"unknown source: curseForge","kind":"other"}'
cached="$XDG_DATA_HOME/tarnavel/packs/_cache/big-Big.mrpack"
[ -f "$cached" ] || fail "no cache file at $cached"
for id in 8 9; do
  expect '{"id":'$id',"ok":{"meta":{"source":"modrinth","sourceId":"big","name":"Big","version":"3.0","author":"","summary":"","mcVersion":"1.20","loader":"fabric","loaderVersion":"0.15","iconUrl":null},"archivePath":"'"$cached"'","overridesRoot":"","serverOverridesRoot":null,"serverPackUrl":null,"files":[]}}'
done

exec 3>&-
wait "$fakes_pid" || fail "the fakes exited with an error"
fakes_pid=
expect_line() {
  [ "$(grep -c -xF -- "$1" "$work/counters")" = "$2" ] || { echo "FAIL: expected $2 x '$1'"; cat "$work/counters"; exit 1; }
}
expect_line "mr.total 3" 1
expect_line "mr.pack 1" 1
expect_line "cf.total 2" 1
expect_line "cf.key K-e2e" 2
expect_line "mr.agent Tarnavel/0.1.0 (modpack installer)" 2
expect_line "mr.agent (none)" 1
echo "catalogue commands end to end: ok"
