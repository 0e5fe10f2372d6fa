#!/bin/sh
# One pack_deploy_server through tarnavel-invoke with throwaway folders: an
# https directory on loopback lists the https file host, and a pack of
# overrides only goes up file by file.
set -eu
fakes="$1"
invoke="$2"
fake_args="dir=https files=https"
. "$(dirname "$0")/../env/page-fakes-session.sh"
files="https://127.0.0.1:$(port files)"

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
