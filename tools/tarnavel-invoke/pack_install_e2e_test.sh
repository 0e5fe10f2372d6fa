#!/bin/sh
# A pack installed through tarnavel-invoke is an instance that launch_instance
# finds (it then stops at the missing sign-in), run in throwaway XDG folders
# and a throwaway keyring (the keyring session wrapper sets both).
set -eu
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/p.mrpack" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("modrinth.index.json", "{}")
    z.writestr("overrides/mods/a.jar", "x")
    z.writestr("overrides/options.txt", "y")
PY
pack='{"meta":{"source":"modrinth","sourceId":"abc","name":"My Pack","version":"1.2.0","author":"","summary":"","mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15.0","iconUrl":null},"archivePath":"'"$work"'/p.mrpack","overridesRoot":"overrides","serverOverridesRoot":null,"serverPackUrl":null,"files":[]}'
out=$(printf '{"id":1,"cmd":"pack_install_client","args":{"pack":%s}}\n' "$pack" | "$tool")
expect() {
  printf '%s\n' "$out" | grep -qxF -- "$1" || { echo "missing line: $1"; echo "$out"; exit 1; }
}
expect '{"event":"pack-progress","payload":{"stage":"download","current":0,"total":0,"message":"Preparing downloads"}}'
expect '{"event":"pack-progress","payload":{"stage":"install","current":0,"total":0,"message":"Applied 2 override files"}}'
printf '%s\n' "$out" | grep -q '^{"id":1,"ok":{"slug":"my-pack-1-2-0",.*"iconUrl":null,.*"mods":1}}$' ||
  { echo "install: $out"; exit 1; }
test -f "$XDG_DATA_HOME/tarnavel/instances/my-pack-1-2-0/instance.json" || { echo "no instance.json"; exit 1; }
out=$(printf '%s\n' '{"id":1,"cmd":"launch_instance","args":{"slug":"my-pack-1-2-0"}}' | "$tool")
expect '{"id":1,"err":"no active session","kind":"not-signed-in"}'
echo "pack install: ok"
