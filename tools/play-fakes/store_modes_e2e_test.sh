#!/bin/sh
# A shared file's mode is its own folder's business, through tarnavel-invoke
# against the loopback game-host fakes, as this user and (when run as root)
# as an unprivileged one: chmod 000 or 200 on the shared library in one
# folder reaches every folder that shares it, and the next Play of any of
# them puts the published mode back on the shared file (which mends them
# all) and names it; every folder and every new one stays launchable. The
# same holds for the Java runtime the index serves: chmod 644 of the shared
# bin/java in one folder, or 600 of its plain file, and the next Play of
# either folder runs, with the published modes back. Without network the
# kept preparation is checked the same way: after chmod 000 of the library
# and 644 of bin/java in one folder, the other's offline Play runs and puts
# both back.
# A game folder on another file system than the data folder fetches
# nothing a first folder there already verified.
set -eu
. "$(dirname "$0")/play_common.sh"

played() {
  grep -qx '{"id":1,"ok":null}' "$work/out" || fail "$1: answer"
  grep -qx '{"event":"launch-log","payload":"library says hi"}' "$work/out" || fail "$1: the game did not run"
}
fetched_nothing() {
  for c in objects client library; do
    [ "$(count $c)" = 0 ] || fail "$1: $c fetched $(count $c) times"
  done
}
runtime_of() { printf '%s/runtime/jre-8/linux/%s' "$1" "$2"; }
# Launch options for the folder $1 without a Java of the player's: the
# runtime is the index's.
runtime_options() { launch_options "$1" "" | sed 's|,"java_path":"[^"]*"||'; }
lib_of() { printf '%s/libraries/org/example/greeting/1.0/greeting-1.0.jar' "$1"; }
mode_of() { stat -c %a "$1"; }
go_offline() { fakes_say offline; }

# The cases in the folder $1, with the data folder below it, each tool run
# started by the words $2 (another user's prefix, or nothing).
mode_cases() {
  base=$1
  runner=$2
  invoke_env="XDG_DATA_HOME=$base/data HOME=$base XDG_CONFIG_HOME=$base/config $runner"
  for mode in 000 200; do
    options=$(launch_options "$base/a$mode" "")
    play
    played "$runner first folder ($mode)"
    options=$(launch_options "$base/b$mode" "")
    play
    played "$runner second folder ($mode)"
    fetched_nothing "$runner second folder ($mode)"
    chmod "$mode" "$(lib_of "$base/a$mode")"
    options=$(launch_options "$base/b$mode" "")
    play
    played "$runner other folder after chmod $mode"
    [ "$(mode_of "$(lib_of "$base/b$mode")")" = 644 ] || fail "$runner other folder after chmod $mode: mode"
    grep -qF "\"payload\":\"$(lib_of "$base/b$mode"): its mode was 0$mode, not 0644; its published mode is put back\"" \
      "$work/out" || fail "$runner other folder after chmod $mode: the Play log does not name the library"
    [ "$(mode_of "$(lib_of "$base/a$mode")")" = 644 ] || fail "$runner changed folder after the other's Play ($mode): mode"
    options=$(launch_options "$base/c$mode" "")
    play
    played "$runner new folder after chmod $mode"
    fetched_nothing "$runner new folder after chmod $mode"
    [ "$(mode_of "$(lib_of "$base/c$mode")")" = 644 ] || fail "$runner new folder after chmod $mode: mode"
    options=$(launch_options "$base/a$mode" "")
    play
    played "$runner changed folder ($mode)"
    fetched_nothing "$runner changed folder ($mode)"
    [ "$(mode_of "$(lib_of "$base/a$mode")")" = 644 ] || fail "$runner changed folder ($mode): mode"
  done
  options=$(runtime_options "$base/ra")
  play
  played "$runner runtime, first folder"
  options=$(runtime_options "$base/rb")
  play
  played "$runner runtime, second folder"
  [ "$(count runtime)" = 0 ] || fail "$runner runtime, second folder: fetched $(count runtime) files"
  for change in "bin/java 644 ra rb 755" "bin/java 644 rb rb 755" "lib/fake.properties 600 ra rb 644"; do
    # shellcheck disable=SC2086 # the case's words
    set -- $change
    chmod "$2" "$(runtime_of "$base/$3" "$1")"
    [ "$(mode_of "$(runtime_of "$base/$4" "$1")")" = "$2" ] || fail "$runner runtime $change: not shared"
    options=$(runtime_options "$base/$4")
    play
    played "$runner runtime $change"
    [ "$(count runtime)" = 0 ] || fail "$runner runtime $change: fetched $(count runtime) files"
    for g in ra rb; do
      [ "$(mode_of "$(runtime_of "$base/$g" "$1")")" = "$5" ] || fail "$runner runtime $change: mode in $g"
    done
    grep -qF "\"payload\":\"$(runtime_of "$base/$4" "$1"): its mode was 0$2, not 0$5; its published mode is put back\"" \
      "$work/out" || fail "$runner runtime $change: the Play log does not name the file"
  done
  chmod 000 "$(lib_of "$base/ra")"
  chmod 644 "$(runtime_of "$base/ra" bin/java)"
  options=$(runtime_options "$base/rb")
  play '"event":"launch-close"' 1 true go_offline
  played "$runner offline"
  for c in objects client library runtime; do
    [ "$(count $c)" = 0 ] || fail "$runner offline: $c fetched $(count $c) times"
  done
  for g in ra rb; do
    [ "$(mode_of "$(lib_of "$base/$g")")" = 644 ] || fail "$runner offline: library mode in $g"
    [ "$(mode_of "$(runtime_of "$base/$g" bin/java)")" = 755 ] || fail "$runner offline: bin/java mode in $g"
  done
  for line in "$(lib_of "$base/rb"): its mode was 0000, not 0644" \
    "$(runtime_of "$base/rb" bin/java): its mode was 0644, not 0755"; do
    grep -qF "\"payload\":\"$line; its published mode is put back\"" "$work/out" ||
      fail "$runner offline: the Play log does not name $line"
  done
  invoke_env=
}

mkdir -p "$work/mine"
mode_cases "$work/mine" ""

# A game file another user owns, in its published mode with the right
# bytes, is readable: kept as it is, and no line names it.
if [ "$(id -u)" = 0 ]; then
  options=$(launch_options "$work/theirs" "")
  play
  played "another user's file, first Play"
  chown 65534:65534 "$(lib_of "$work/theirs")"
  inode=$(stat -c %i "$(lib_of "$work/theirs")")
  play
  played "another user's file"
  fetched_nothing "another user's file"
  [ "$(stat -c %i:%u:%a "$(lib_of "$work/theirs")")" = "$inode:65534:644" ] || fail "another user's file: not kept"
  ! grep -F "\"payload\":\"$(lib_of "$work/theirs"): " "$work/out" || fail "another user's file: named in the Play log"
fi
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  # The tool reads the fakes' endpoints file below the work folder.
  chmod 755 "$work"
  mkdir -p "$work/nobody"
  chown 65534:65534 "$work/nobody"
  mode_cases "$work/nobody" "setpriv --reuid=65534 --regid=65534 --clear-groups"
else
  echo "store modes e2e: no unprivileged run (needs root and setpriv)"
fi

# Game folders on another file system than the data folder: the first
# fetches, the second and one beside the data folder take the store's copy.
if [ "$(stat -c %d /dev/shm 2>/dev/null)" != "$(stat -c %d "$work")" ] && [ -w /dev/shm ]; then
  far=$(mktemp -d /dev/shm/tarnavel-modes-e2e.XXXXXX)
  invoke_env="XDG_DATA_HOME=$work/far-data"
  options=$(launch_options "$far/one" "")
  play
  played "first folder on another file system"
  [ "$(count library)" = 1 ] || fail "first folder on another file system: library fetched $(count library) times"
  for g in "$far/two" "$work/near"; do
    options=$(launch_options "$g" "")
    play
    played "$g"
    fetched_nothing "$g"
  done
  invoke_env=
  rm -rf "$far"
else
  echo "store modes e2e: no second file system"
fi
echo "store modes e2e: ok"
