#!/bin/sh
# The game's command line as the game expects it, through tarnavel-invoke
# against the loopback game-host fakes, on real-shaped versions (1.7.10,
# 1.12.2, 1.16.5, 1.20.4) and on a Fabric and a Forge profile of the fake
# version: a stand-in Java records every argument it is given before it runs
# the JDK's. A signed-in player is "msa" everywhere; the access token is
# passed once, right after --accessToken; the version's logging
# configuration is fetched with its digest and named by its argument before
# the main class. A Play without network after a first one still passes it,
# and one whose logging file is gone takes it again or fails naming it.
# Folder names and Java arguments holding placeholders reach the game as
# written.
set -eu
. "$(dirname "$0")/play_common.sh"
versions="$(dirname "$0")/versions"

# The stand-in Java: the game's arguments (one a line) in $work/argv, then
# the JDK's Java with the same arguments (a loader's install runs Java too).
cat > "$work/java" <<EOF
#!/bin/sh
for a in "\$@"; do
  if [ "\$a" = --accessToken ]; then
    printf '%s\n' "\$@" > "$work/argv"
    break
  fi
done
exec "$java_home/bin/java" "\$@"
EOF
chmod +x "$work/java"

# check_argv NAME MAIN-CLASS LOG-ID GAME-DIR: the recorded command line of
# the Play NAME.
check_argv() {
  name=$1 main=$2 log_id=$3 game=$4
  [ -s "$work/argv" ] || fail "$name: the game was not started"
  user_type=$(sed -n '/^--userType$/{n;p;}' "$work/argv")
  [ "$user_type" = msa ] || fail "$name: user type '$user_type'"
  [ "$(grep -c secret-token "$work/argv")" = 1 ] || fail "$name: the token is in $(grep -c secret-token "$work/argv") arguments"
  [ "$(grep -B1 -x secret-token "$work/argv" | head -1)" = --accessToken ] || fail "$name: the token is not after --accessToken"
  log_file="$game/assets/log_configs/$log_id"
  flag_at=$(grep -n -x -F -- "-Dlog4j.configurationFile=$log_file" "$work/argv" | cut -d: -f1)
  [ -n "$flag_at" ] || fail "$name: no logging argument naming $log_file: $(grep log4j "$work/argv" || true)"
  main_at=$(grep -n -x -F -- "$main" "$work/argv" | head -1 | cut -d: -f1)
  [ -n "$main_at" ] && [ "$flag_at" -lt "$main_at" ] || fail "$name: the logging argument is not before $main"
  [ "$(sha1sum < "$log_file")" = "$(sha1sum < "$versions/$log_id")" ] || fail "$name: $log_file is not the version's"
}

for v in 1.7.10 1.12.2 1.16.5 1.20.4; do
  case $v in 1.7.10) log_id=client-1.7.xml ;; *) log_id=client-1.12.xml ;; esac
  rm -f "$work/argv"
  options=$(launch_options "$work/game-$v" "" "" "$v" "$work/java")
  play
  grep -qx '{"id":1,"ok":null}' "$work/out" || fail "$v: answer"
  check_argv "$v" net.minecraft.client.main.Main "$log_id" "$work/game-$v"
  # Fetched once, or linked from the store an earlier folder filled.
  [ "$(count logging)" -le 1 ] || fail "$v: logging configuration fetched $(count logging) times"
done

# Without network, the game data of the first Play: the argument stays and
# nothing is fetched.
rm -f "$work/argv"
options=$(launch_options "$work/game-1.12.2" "" "" 1.12.2 "$work/java")
go_offline() { fakes_say offline; }
play '"event":"launch-close"' 1 true go_offline
grep -qx '{"id":1,"ok":null}' "$work/out" || fail "offline: answer"
check_argv offline net.minecraft.client.main.Main client-1.12.xml "$work/game-1.12.2"
for c in manifest document logging client; do
  [ "$(count $c)" = 0 ] || fail "offline: $c fetched $(count $c) times"
done

# Without network and the logging configuration removed: linked again from
# the store an earlier Play filled; with a store that lacks it (a data
# folder of its own) and its recorded address gone (each Play starts fresh
# fakes on another port), the Play fails naming it and the game is not
# started.
log_file="$work/game-1.16.5/assets/log_configs/client-1.12.xml"
options=$(launch_options "$work/game-1.16.5" "" "" 1.16.5 "$work/java")
rm -f "$work/argv" "$log_file"
play '"event":"launch-close"' 1 true go_offline
grep -qx '{"id":1,"ok":null}' "$work/out" || fail "offline, from the store: answer"
check_argv "offline, from the store" net.minecraft.client.main.Main client-1.12.xml "$work/game-1.16.5"
[ "$(count logging)" = 0 ] || fail "offline, from the store: logging configuration fetched $(count logging) times"
rm -f "$work/argv" "$log_file"
invoke_env="XDG_DATA_HOME=$work/data-empty"
play '"id":1,' 1 true go_offline
invoke_env=
grep -q '^{"id":1,"err":".*the logging configuration '"$log_file"' is missing or damaged' "$work/out" ||
  fail "offline, nowhere to take it from: the answer does not name $log_file"
[ ! -e "$work/argv" ] || fail "offline, nowhere to take it from: the game was started"

# A game folder, an instance-like folder name and a Java argument holding
# placeholders reach the game as written; the token appears once.
odd="$work/pack \${auth_access_token} x/\${auth_session}"
rm -f "$work/argv"
options=$(launch_options "$odd" "" "" 1.16.5 "$work/java" |
  sed 's|"jvm_args":""|"jvm_args":"-Dnote=${auth_access_token}:${game_directory}"|')
play
grep -qx '{"id":1,"ok":null}' "$work/out" || fail "placeholders: answer"
check_argv placeholders net.minecraft.client.main.Main client-1.12.xml "$odd"
[ "$(sed -n '/^--gameDir$/{n;p;}' "$work/argv")" = "$odd" ] || fail "placeholders: --gameDir $(sed -n '/^--gameDir$/{n;p;}' "$work/argv")"
[ "$(sed -n '/^--assetsDir$/{n;p;}' "$work/argv")" = "$odd/assets" ] || fail "placeholders: --assetsDir"
grep -qxF -- '-Dnote=${auth_access_token}:${game_directory}' "$work/argv" || fail "placeholders: the Java argument"

# Loader profiles inherit the logging configuration of their game version.
for loader in fabric forge; do
  case $loader in fabric) main=Knot ;; forge) main=ForgeMain ;; esac
  rm -f "$work/argv"
  options=$(launch_options "$work/$loader-game" "$loader" "" fake-1.0 "$work/java")
  play
  grep -qx '{"id":1,"ok":null}' "$work/out" || fail "$loader: answer"
  check_argv "$loader" "$main" client-1.12.xml "$work/$loader-game"
done

echo "launch arguments e2e: ok"
