# Sourced by end-to-end scripts that drive tarnavel-invoke against page-fakes:
# throwaway folders, the fakes started on a FIFO (script them by writing to
# descriptor 3, close it to make them print what they saw into $work/log),
# their CA in $work/endpoints.json, and settings naming the loopback https
# directory `dir` and no other. Needs $fakes, $invoke and $fake_args (the
# fakes' arguments, "dir=https" among them).
. "$(dirname "$0")/../../tools/common/fakes_session.sh"
fail() {
  echo "FAIL: $*"
  [ -f "$work/out" ] && cat "$work/out"
  [ -f "$work/log" ] && cat "$work/log"
  exit 1
}
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" HOME="$work/home"

# shellcheck disable=SC2086 # one word per fake
start_fakes "$work/log" '"ports"' "$fakes" $fake_args
first=$(head -n 1 "$work/log")
port() { printf '%s\n' "$first" | sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p"; }
dir_port=$(port dir)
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
