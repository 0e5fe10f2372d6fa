#!/bin/sh
# Every host command once through tarnavel-invoke, with throwaway folders,
# against loopback fakes: an https directory that lists an https file host,
# and a game server. Checks each answer and the requests the fakes saw.
set -eu
fakes="$1"
invoke="$2"
fake_args="dir=https files=https game=game"
. "$(dirname "$0")/../env/page-fakes-session.sh"
files_port=$(port files)
game_port=$(port game)
files="https://127.0.0.1:$files_port"
manifest="$files/servers/abc/manifest"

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
expect '{"id":11,"err":"manifest is served over plaintext HTTP — refusing to send credentials","kind":"other"}'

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
