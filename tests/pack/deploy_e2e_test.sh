#!/bin/sh
# One pack_deploy_server through tarnavel-invoke with throwaway folders: an
# https directory on loopback lists the https file host, and a pack of
# overrides only goes up file by file.
set -eu
fakes="$1"
invoke="$2"
work=$(mktemp -d)
fakes_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$fakes_pid" ] && kill "$fakes_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/out" ] && cat "$work/out"
  [ -f "$work/log" ] && cat "$work/log"
  exit 1
}
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" HOME="$work/home"

mkfifo "$work/in"
"$fakes" dir=https files=https < "$work/in" > "$work/log" &
fakes_pid=$!
exec 3> "$work/in"
tries=0
until grep -q '"ports"' "$work/log" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || fail "the fakes did not start"
  sleep 0.1
done
first=$(head -n 1 "$work/log")
port() { printf '%s\n' "$first" | sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p"; }
dir_port=$(port dir)
files="https://127.0.0.1:$(port files)"
ca=$(printf '%s\n' "$first" | sed -n 's/.*"caPem":\("[^"]*"\).*/\1/p')
printf '{"extraCaPem":%s}\n' "$ca" > "$work/endpoints.json"

defaults=$(echo '{"id":1,"cmd":"load_settings"}' | "$invoke" --endpoints "$work/endpoints.json" |
  sed -n 's/^{"id":1,"ok":\(.*\)}$/\1/p')
[ -n "$defaults" ] || fail "load_settings"
settings=$(printf '%s\n' "$defaults" |
  sed "s|\"directory_url\":\"[^\"]*\"|\"directory_url\":\"https://127.0.0.1:$dir_port\"|; s|\"extra_directory_urls\":\[[^]]*\]|\"extra_directory_urls\":[]|")
saved=$(printf '{"id":1,"cmd":"save_settings","args":{"settings":%s}}\n' "$settings" |
  "$invoke" --endpoints "$work/endpoints.json")
[ "$saved" = '{"id":1,"ok":null}' ] || fail "save_settings: $saved"

cat >&3 <<JSON
{"fake":"dir","method":"GET","path":"/hosts","json":{"hosts":["$files"]}}
{"fake":"files","method":"POST","path":"/admin/servers/abc/files","status":204,"body":""}
JSON
sleep 0.5

python3 - "$work/p.mrpack" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("modrinth.index.json", "{}")
    z.writestr("overrides/resourcepacks/r.zip", "rp")
PY
pack='{"meta":{"source":"modrinth","sourceId":"abc","name":"My Pack","version":"1.2.0","author":"","summary":"","mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15.0","iconUrl":null},"archivePath":"'"$work"'/p.mrpack","overridesRoot":"overrides","serverOverridesRoot":null,"serverPackUrl":null,"files":[]}'
printf '{"id":1,"cmd":"pack_deploy_server","args":{"manifestUrl":"%s/servers/abc/manifest","accessToken":"tok","pack":%s,"includeUnknown":false}}\n' \
  "$files" "$pack" | "$invoke" --endpoints "$work/endpoints.json" > "$work/out"

expect() { grep -qxF -- "$1" "$work/out" || fail "expected line $1"; }
expect '{"event":"pack-progress","payload":{"stage":"upload","current":0,"total":1,"message":"resourcepacks/r.zip"}}'
expect '{"event":"pack-progress","payload":{"stage":"done","current":1,"total":1,"message":"Deploy complete"}}'
expect '{"id":1,"ok":{"uploaded":1,"skipped":0,"modsBoth":0,"modsServer":0,"modsClientOnly":0,"configs":1,"warnings":[]}}'

exec 3>&-
wait "$fakes_pid" || true
fakes_pid=
seen() { grep -qF -- "$1" "$work/log" || fail "the fakes did not see $1"; }
seen '"path":"/admin/servers/abc/files"'
seen 'name=\"side\"\r\n\r\nclient\r\n'
seen 'name=\"category\"\r\n\r\nresourcepacks\r\n'
echo ok
