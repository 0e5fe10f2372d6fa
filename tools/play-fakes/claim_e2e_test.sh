#!/bin/sh
# One game per game folder across processes, through two tarnavel-invoke
# drivers on one data folder: launches sent to both at once start one game;
# while it runs the other driver's launch and sync are refused; after kill -9
# of the driver whose game runs, the game runs on and a new driver is still
# refused, while a game in a folder inside it starts beside it; once the
# game has ended the folder plays again. The game is a
# stand-in for Java that runs until it is told to end.
set -eu
. "$(dirname "$0")/play_common.sh"

drivers=
cleanup_drivers() {
  exec 5>&- 6>&- 2>/dev/null || true
  touch "$work/stop" 2>/dev/null || true
  for p in $drivers; do kill "$p" 2>/dev/null || true; done
  cleanup
}
trap cleanup_drivers EXIT

game="$work/game"
# The stand-in notes its pid once it runs and ends once $work/stop exists.
cat > "$work/java" <<SH
#!/bin/sh
echo \$\$ >> "$work/games"
while [ ! -e "$work/stop" ]; do sleep 0.1; done
exit 0
SH
chmod +x "$work/java"
launch_options "$game" "" | sed "s|\"java_path\":\"[^\"]*\"|\"java_path\":\"$work/java\"|" > "$work/options"
options=$(cat "$work/options")
refusal='{"id":1,"err":"failed to launch game: the game of this folder is already being prepared or running","kind":"game-running"}'
sync_refusal='{"id":2,"err":"failed to sync: the game of this folder is already being prepared or running","kind":"game-running"}'

start_fakes "$work/counters" '^ready$' "$fakes" "$work/endpoints.json" "$work/client.jar" "$work/greeting.jar" \
  "$work/knot.jar" "$work/forge.jar" "$work/stamp.jar"

# A driver that stays up on the FIFO $1, its output in $2.
start_driver() {
  rm -f "$1"
  mkfifo "$1"
  env XDG_DATA_HOME="$work/data" "$invoke" --endpoints "$work/endpoints.json" < "$1" > "$2" &
  drivers="$drivers $!"
  last_driver=$!
}
# One driver run to its end on the lines given.
one_shot() {
  printf '%s\n' "$@" | env XDG_DATA_HOME="$work/data" "$invoke" --endpoints "$work/endpoints.json" > "$work/once"
}
launch_line() { printf '{"id":1,"cmd":"launch_game","args":{"options":%s}}' "$options"; }
sync_line() {
  printf '{"id":2,"cmd":"sync_mods","args":{"manifestUrl":"http://127.0.0.1:1/m.json","gameDir":"%s"}}' "$game"
}
games() { [ -f "$work/games" ] && wc -l < "$work/games" || echo 0; }

start_driver "$work/a-in" "$work/a-out"
a_pid=$last_driver
exec 5> "$work/a-in"
start_driver "$work/b-in" "$work/b-out"
b_pid=$last_driver
exec 6> "$work/b-in"
launch_line >&5
echo >&5
launch_line >&6
echo >&6
await "$work/a-out" "driver A did not answer" 600 '"id":1,'
await "$work/b-out" "driver B did not answer" 600 '"id":1,'
if grep -qx '{"id":1,"ok":null}' "$work/a-out"; then
  winner=$a_pid loser_out="$work/b-out"
else
  winner=$b_pid loser_out="$work/a-out"
fi
grep -qx "$refusal" "$loser_out" || fail "the second launch was not refused: $(cat "$loser_out")"
await "$work/games" "the game did not start" 300 .
[ "$(games)" = 1 ] || fail "$(games) games started"
game_pid=$(head -1 "$work/games")

# The other driver, while the game runs: its launch and its sync are refused.
if [ "$winner" = "$a_pid" ]; then other=6; else other=5; fi
launch_line >&$other
echo >&$other
sync_line >&$other
echo >&$other
await "$loser_out" "the sync was not answered" 300 '"id":2,'
[ "$(grep -cx "$refusal" "$loser_out")" = 2 ] || fail "a launch while the game runs: $(cat "$loser_out")"
grep -qx "$sync_refusal" "$loser_out" || fail "a sync while the game runs: $(cat "$loser_out")"

# The driver that started the game dies; the game runs on, and a new
# driver is refused as long as it does.
kill -9 "$winner"
wait "$winner" 2>/dev/null || true
kill -0 "$game_pid" || fail "the game ended with its driver"
one_shot "$(launch_line)" "$(sync_line)"
grep -qx "$refusal" "$work/once" || fail "a new driver launched beside the running game: $(cat "$work/once")"
grep -qx "$sync_refusal" "$work/once" || fail "a new driver synced beside the running game: $(cat "$work/once")"
[ "$(games)" = 1 ] || fail "$(games) games started"

# A game in a folder inside the running game's folder is its own: it starts
# beside it.
nested=$(launch_options "$game/modded" "" "" "" "$work/java")
one_shot "$(printf '{"id":1,"cmd":"launch_game","args":{"options":%s}}' "$nested")"
grep -qx '{"id":1,"ok":null}' "$work/once" || fail "the nested game did not start: $(cat "$work/once")"
n=0
until [ "$(games)" = 2 ]; do
  n=$((n + 1))
  [ "$n" -lt 300 ] || fail "$(games) games run"
  sleep 0.1
done

# Once the game has ended the folder is free again.
touch "$work/stop"
n=0
while kill -0 "$game_pid" 2>/dev/null; do
  n=$((n + 1))
  [ "$n" -lt 300 ] || fail "the game did not end"
  sleep 0.1
done
one_shot "$(launch_line)"
grep -qx '{"id":1,"ok":null}' "$work/once" || fail "the folder did not play again: $(cat "$work/once")"
[ "$(games)" = 3 ] || fail "$(games) games started"
echo "claim_e2e: ok"
