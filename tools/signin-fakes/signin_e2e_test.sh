#!/bin/sh
# Device-code sign-in, then a refresh, through tarnavel-invoke against the
# loopback sign-in fakes; checks the answers and the requests each fake saw.
set -eu
fakes="$1"
invoke="$2"
. "$(dirname "$0")/../common/fakes_session.sh"

# The services' clock runs an hour ahead: the signed requests pass only when
# their time is corrected by the Date header of the sign-in root page.
start_fakes "$work/counters" '^ready$' "$fakes" "$work/endpoints.json" --clock-ahead 3600

call() {
  printf '%s\n' "$1" | "$invoke" --endpoints "$work/endpoints.json"
}

# The answer of request 1 on one line: {"id":1,"ok":VALUE}; prints VALUE.
ok_value() {
  printf '%s\n' "$1" | sed -n 's/^{"id":1,"ok":\(.*\)}$/\1/p'
}

# Checks a Session answer: a 32-digit lower-case hex uuid, the player's name,
# the game token and a whole-second expiry in the next hour or two.
check_session() {
  session="$1"
  what="$2"
  printf '%s\n' "$session" | grep -q '"uuid":"0f8fad5bd9cb469fa16570867728950e"' || fail "$what: uuid: $session"
  printf '%s\n' "$session" | grep -Eq '"uuid":"[0-9a-f]{32}"' || fail "$what: uuid form: $session"
  printf '%s\n' "$session" | grep -q '"username":"Steve"' || fail "$what: username: $session"
  printf '%s\n' "$session" | grep -q '"access_token":"GT"' || fail "$what: access token: $session"
  expires=$(printf '%s\n' "$session" | sed -n 's/.*"expires_at":\([0-9]*\)[,}].*/\1/p')
  [ -n "$expires" ] || fail "$what: expires_at is not a whole number: $session"
  now=$(date +%s)
  [ "$expires" -gt "$now" ] && [ "$expires" -le $((now + 7300)) ] || fail "$what: expires_at $expires (now $now)"
}

start=$(call '{"id":1,"cmd":"start_device_login","args":{}}')
code=$(ok_value "$start")
[ -n "$code" ] || fail "start_device_login: $start"
printf '%s\n' "$code" | grep -q '"user_code":"UC"' || fail "start_device_login: user code: $start"

poll=$(call "{\"id\":1,\"cmd\":\"poll_token\",\"args\":{\"deviceCode\":$code}}")
session=$(ok_value "$poll")
[ -n "$session" ] || fail "poll_token: $poll"
check_session "$session" poll_token
printf '%s\n' "$session" | grep -q '"refresh_token":"msa-refresh-1"' || fail "poll_token: refresh token: $session"

refresh_token=$(printf '%s\n' "$session" | sed -n 's/.*"refresh_token":"\([^"]*\)".*/\1/p')
again=$(call "{\"id\":1,\"cmd\":\"refresh\",\"args\":{\"refreshToken\":\"$refresh_token\"}}")
renewed=$(ok_value "$again")
[ -n "$renewed" ] || fail "refresh: $again"
check_session "$renewed" refresh
printf '%s\n' "$renewed" | grep -q '"refresh_token":"msa-refresh-2"' || fail "refresh: refresh token: $renewed"

exec 3>&-
wait "$fakes_pid" || fail "the fakes exited with an error"
fakes_pid=
expect_count() {
  grep -qx "$1 $2" "$work/counters" || { echo "FAIL: expected $1 $2"; cat "$work/counters"; exit 1; }
}
expect_count msa.device_code 1
expect_count msa.poll 2
expect_count msa.refresh 1
expect_count msa.other_grant 0
expect_count msa.root 2
expect_count msa.total 6
expect_count xbox.device 2
expect_count xbox.authorize 2
expect_count xbox.verified 4
expect_count xbox.rejected 0
expect_count xbox.wrong_party 0
expect_count xbox.total 4
expect_count game.login 2
expect_count game.profile 2
expect_count game.total 4
echo "sign-in end to end: ok"
