# Sourced by the end-to-end scripts that install packs of the file host's
# pack files ("pack-file NAME SHA1 URL" lines in $work/out) through
# tarnavel-invoke ($invoke).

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
