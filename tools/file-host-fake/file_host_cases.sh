# Sourced, after fakes_session.sh, by the end-to-end scripts that drive the
# file host's cases through tarnavel-invoke ($invoke): syncs, small disks
# (tmpfs mounts, unmounted on exit) and packs of the file host's pack files
# ("pack-file NAME SHA1 URL" lines in $work/out).

mounted=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$fakes_pid" ] && kill "$fakes_pid" 2>/dev/null || true
  for m in $mounted; do umount "$m" 2>/dev/null || true; done
  rm -rf "$work"
}

# small_disk DIR WHAT [SIZE]: a tmpfs of SIZE (1m) at DIR; says WHAT is
# skipped and fails when it cannot be mounted.
small_disk() {
  mkdir -p "$1"
  if mount -t tmpfs -o "size=${3:-1m}" tmpfs "$1" 2>/dev/null; then
    mounted="$1 $mounted"
    return 0
  fi
  echo "skipped (cannot mount a tmpfs): $2"
  return 1
}

sync_call() { printf '{"id":1,"cmd":"sync_mods","args":{"manifestUrl":"%s","gameDir":"%s"}}\n' "$1" "$2"; }
# The answer line of one sync_mods call.
sync_answer() {
  sync_call "$1" "$2" | "$invoke" > "$work/answer.out"
  grep '^{"id":1,' "$work/answer.out" || cat "$work/answer.out"
}
expect_ok() { [ "$1" = '{"id":1,"ok":null}' ] || fail "$2: $1"; }

# pack_file NAME PATH: the pack file record of the served NAME at PATH.
pack_file() {
  line=$(grep "^pack-file $1 " "$work/out")
  sha=$(printf '%s\n' "$line" | cut -d' ' -f3)
  url=$(printf '%s\n' "$line" | cut -d' ' -f4)
  printf '{"path":"%s","sha1":"%s","size":1,"urls":["%s"],"envClient":"required","envServer":"required","required":true,"needsResolve":false}' \
    "$2" "$sha" "$url"
}

# pack_json NAME ARCHIVE FILES: a Modrinth pack descriptor of version 1.
pack_json() {
  printf '{"meta":{"source":"modrinth","sourceId":"abc","name":"%s","version":"1","author":"","summary":"","mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15.0","iconUrl":null},"archivePath":"%s","overridesRoot":"overrides","serverOverridesRoot":null,"serverPackUrl":null,"files":[%s]}' \
    "$1" "$2" "$3"
}

# pack_answer CMD PACK: the answer line of one pack command.
pack_answer() {
  printf '{"id":1,"cmd":"%s","args":{"pack":%s}}\n' "$1" "$2" | "$invoke" > "$work/answer.out"
  grep '^{"id":1,' "$work/answer.out" || cat "$work/answer.out"
}
