#!/bin/sh
# Every host command once through tarnavel-invoke, with throwaway folders,
# against loopback fakes: an https directory that lists an https file host,
# and a game server. Checks each answer and the requests the fakes saw.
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
"$fakes" dir=https files=https game=game < "$work/in" > "$work/log" &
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
files_port=$(port files)
game_port=$(port game)
ca=$(printf '%s\n' "$first" | sed -n 's/.*"caPem":\("[^"]*"\).*/\1/p')
printf '{"extraCaPem":%s}\n' "$ca" > "$work/endpoints.json"
files="https://127.0.0.1:$files_port"
manifest="$files/servers/abc/manifest"

# The directory of the settings is the loopback one, and nothing else.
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
{"fake":"files","method":"GET","path":"/servers/abc/manifest","json":{"id":"abc","name":"S","address":"127.0.0.1","port":$game_port,"minecraft":{"version":"1.20.1","loader":{"type":"fabric","version":"0.15"}},"files":[],"extra":1}}
{"fake":"files","method":"GET","path":"/admin/servers/abc/fs","json":{"entries":[{"name":"a.txt","dir":false,"size":3,"mtime":"m"}]}}
{"fake":"files","method":"GET","path":"/admin/servers/abc/fs/read","json":{"content":"hi"}}
{"fake":"files","method":"PUT","path":"/admin/servers/abc/fs/write","status":204,"body":""}
{"fake":"files","method":"POST","path":"/admin/servers/abc/fs/mkdir","status":204,"body":""}
{"fake":"files","method":"DELETE","path":"/admin/servers/abc/fs","status":204,"body":""}
{"fake":"files","method":"POST","path":"/admin/servers/abc/fs/upload","status":204,"body":""}
{"fake":"files","method":"POST","path":"/admin/servers/abc/banner","json":{"url":"$files/banner.png"}}
{"fake":"game","game":{"status":{"players":{"online":2,"max":10},"description":"hi"}}}
JSON
sleep 0.5
printf 'picture' > "$work/Banner File.png"

a="\"manifestUrl\":\"$manifest\",\"accessToken\":\"tok\""
cat > "$work/calls" <<JSON
{"id":1,"cmd":"fetch_manifest","args":{"manifestUrl":"$manifest"}}
{"id":2,"cmd":"fetch_manifest_with_auth","args":{$a}}
{"id":3,"cmd":"fetch_status","args":{"address":"127.0.0.1","port":$game_port}}
{"id":4,"cmd":"list_host_fs","args":{$a,"path":""}}
{"id":5,"cmd":"read_host_file","args":{$a,"path":"a.txt"}}
{"id":6,"cmd":"write_host_file","args":{$a,"path":"a.txt","content":"new"}}
{"id":7,"cmd":"mkdir_host_path","args":{$a,"path":"sub dir"}}
{"id":8,"cmd":"delete_host_path","args":{$a,"path":"sub dir/x"}}
{"id":9,"cmd":"upload_host_file","args":{$a,"path":"sub","localPath":"$work/Banner File.png"}}
{"id":10,"cmd":"upload_server_asset","args":{$a,"kind":"banner","localPath":"$work/Banner File.png"}}
{"id":11,"cmd":"list_host_fs","args":{"manifestUrl":"http://public.example/servers/abc/manifest","accessToken":"tok","path":""}}
JSON
"$invoke" --endpoints "$work/endpoints.json" < "$work/calls" > "$work/out"

expect() { grep -qxF "$1" "$work/out" || fail "expected answer $1"; }
expect "{\"id\":1,\"ok\":{\"id\":\"abc\",\"name\":\"S\",\"description\":null,\"address\":\"127.0.0.1\",\"port\":$game_port,\"icon\":null,\"banner\":null,\"manifestVersion\":0,\"minecraft\":{\"version\":\"1.20.1\",\"loader\":{\"type\":\"fabric\",\"version\":\"0.15\"}},\"files\":[]}}"
grep -q '^{"id":2,"ok":{"id":"abc",' "$work/out" || fail "fetch_manifest_with_auth"
grep -Eq '^\{"id":3,"ok":\{"online":true,"players":2,"maxPlayers":10,"motd":"hi","pingMs":[0-9]+,"playerSample":null\}\}$' "$work/out" || fail "fetch_status"
expect '{"id":4,"ok":[{"name":"a.txt","dir":false,"size":3,"mtime":"m"}]}'
expect '{"id":5,"ok":"hi"}'
for id in 6 7 8 9; do expect "{\"id\":$id,\"ok\":null}"; done
expect "{\"id\":10,\"ok\":\"$files/banner.png\"}"
expect '{"id":11,"err":"manifest is served over plaintext HTTP — refusing to send credentials"}'

exec 3>&-
wait "$fakes_pid" || true
fakes_pid=
seen() { grep -qF "$1" "$work/log" || fail "the fakes did not see $1"; }
seen '{"fake":"dir","method":"GET","path":"/hosts","body":""}'
seen '{"fake":"files","method":"GET","path":"/admin/servers/abc/fs?path=","body":""}'
seen '{"fake":"files","method":"GET","path":"/admin/servers/abc/fs/read?path=a.txt","body":""}'
seen '{"fake":"files","method":"PUT","path":"/admin/servers/abc/fs/write","body":"{\"content\":\"new\",\"path\":\"a.txt\"}"}'
seen '{"fake":"files","method":"POST","path":"/admin/servers/abc/fs/mkdir","body":"{\"path\":\"sub dir\"}"}'
seen '{"fake":"files","method":"DELETE","path":"/admin/servers/abc/fs?path=sub+dir%2Fx","body":""}'
seen '"path":"/admin/servers/abc/fs/upload?path=sub"'
seen '"path":"/admin/servers/abc/banner"'
seen 'filename=\"Banner File.png\"\r\n\r\npicture\r\n'
seen '{"fake":"game","connection":1}'
# Concurrent calls that find the host cache stale each refresh it; none asks
# for anything but the host list.
[ "$(grep '"fake":"dir"' "$work/log" | grep -vc '"path":"/hosts"')" -eq 0 ] || fail "other directory requests"
[ "$(grep -c '"path":"/servers/abc/manifest"' "$work/log")" -eq 2 ] || fail "manifest reads"
echo ok
