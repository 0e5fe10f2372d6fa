#!/bin/sh
# A whole Play through tarnavel-invoke against the loopback game-host fakes:
# the version is prepared (document, client jar, library, asset index and
# objects) and a real Java runs the fake version's main class. A second Play
# of the same game directory downloads no game file.
set -eu
fakes="$1"
invoke="$2"
java_home=/usr/lib/jvm/java-17-openjdk-amd64
work=$(mktemp -d)
fakes_pid=
invoke_pid=
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  [ -n "$invoke_pid" ] && kill "$invoke_pid" 2>/dev/null || true
  [ -n "$fakes_pid" ] && kill "$fakes_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/out" ] && cat "$work/out"
  exit 1
}

# The fake version's client jar runs Hello, which needs the library's class.
mkdir -p "$work/src" "$work/lib" "$work/client"
cat > "$work/src/Greeting.java" <<'JAVA'
public class Greeting {
  public static String text() { return "library says hi"; }
}
JAVA
cat > "$work/src/Hello.java" <<'JAVA'
public class Hello {
  public static void main(String[] args) {
    String user = "?", version = "?";
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--username")) user = args[i + 1];
      if (args[i].equals("--version")) version = args[i + 1];
    }
    System.out.println("user=" + user + " version=" + version);
    System.out.println(Greeting.text());
    System.exit(5);
  }
}
JAVA
"$java_home/bin/javac" -d "$work/lib" "$work/src/Greeting.java"
"$java_home/bin/jar" cf "$work/greeting.jar" -C "$work/lib" .
"$java_home/bin/javac" -cp "$work/greeting.jar" -d "$work/client" "$work/src/Hello.java"
"$java_home/bin/jar" cf "$work/client.jar" -C "$work/client" .

options="{\"game_dir\":\"$work/game\",\"version\":\"fake-1.0\",\"loader_type\":\"\",\"loader_version\":\"\",\
\"username\":\"Steve\",\"uuid\":\"0123456789abcdef0123456789abcdef\",\"access_token\":\"secret-token\",\
\"memory_min_mb\":256,\"memory_max_mb\":512,\"width\":854,\"height\":480,\"fullscreen\":false,\
\"java_path\":\"$java_home/bin/java\",\"jvm_args\":\"\"}"

# One Play against fresh fakes; leaves the tool's output in $work/out and the
# fakes' counters in $work/counters.
play() {
  rm -f "$work/in" "$work/req" "$work/out" "$work/counters"
  mkfifo "$work/in" "$work/req"
  "$fakes" "$work/endpoints.json" "$work/client.jar" "$work/greeting.jar" < "$work/in" > "$work/counters" &
  fakes_pid=$!
  exec 3> "$work/in"
  tries=0
  until grep -qx ready "$work/counters" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "the fakes did not start"
    sleep 0.1
  done
  # The input stays open until the game has closed: the tool ends with its input.
  "$invoke" --endpoints "$work/endpoints.json" < "$work/req" > "$work/out" &
  invoke_pid=$!
  exec 4> "$work/req"
  printf '{"id":1,"cmd":"launch_game","args":{"options":%s}}\n' "$options" >&4
  tries=0
  until grep -q '"event":"launch-close"' "$work/out" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "the game did not close"
    sleep 0.1
  done
  exec 4>&-
  wait "$invoke_pid" || fail "tarnavel-invoke exited $?"
  invoke_pid=
  exec 3>&-
  wait "$fakes_pid" || fail "play-fakes exited $?"
  fakes_pid=
}

count() { sed -n "s/^$1 \([0-9]*\)$/\1/p" "$work/counters"; }

# The game's log lines in order: the command line, then the class's output.
check_run() {
  grep -qx '{"id":1,"ok":null}' "$work/out" || fail "$1: answer"
  grep '"event":"launch-log"' "$work/out" > "$work/logs" || fail "$1: no launch-log"
  [ "$(wc -l < "$work/logs")" -eq 3 ] || fail "$1: expected three launch-log events"
  first=$(sed -n 1p "$work/logs")
  printf '%s\n' "$first" | grep -q "$java_home/bin/java " || fail "$1: command line: $first"
  printf '%s\n' "$first" | grep -q -- '--accessToken <access_token>' || fail "$1: masked token: $first"
  printf '%s\n' "$first" | grep -q ' Hello ' || fail "$1: main class: $first"
  ! grep -q secret-token "$work/out" || fail "$1: the token reached the output"
  [ "$(sed -n 2p "$work/logs")" = '{"event":"launch-log","payload":"user=Steve version=fake-1.0"}' ] ||
    fail "$1: second log line"
  [ "$(sed -n 3p "$work/logs")" = '{"event":"launch-log","payload":"library says hi"}' ] ||
    fail "$1: third log line"
  [ "$(grep -c '"event":"launch-close"' "$work/out")" -eq 1 ] || fail "$1: launch-close count"
  grep -qx '{"event":"launch-close","payload":5}' "$work/out" || fail "$1: exit code"
}

# Every prepared file, with the SHA-1 of what the fakes serve.
check_files() {
  g="$work/game"
  [ "$(sha1sum < "$g/versions/fake-1.0/fake-1.0.jar")" = "$(sha1sum < "$work/client.jar")" ] || fail "client jar"
  [ "$(sha1sum < "$g/libraries/org/example/greeting/1.0/greeting-1.0.jar")" = "$(sha1sum < "$work/greeting.jar")" ] ||
    fail "library jar"
  [ -s "$g/versions/fake-1.0/fake-1.0.json" ] || fail "version document"
  [ -s "$g/assets/indexes/fake.json" ] || fail "asset index"
  for text in "first asset object" "second asset object"; do
    h=$(printf '%s\n' "$text" | sha1sum | cut -c1-40)
    f="$g/assets/objects/$(printf '%s' "$h" | cut -c1-2)/$h"
    [ "$(sha1sum < "$f" | cut -c1-40)" = "$h" ] || fail "asset object $h"
  done
}

play
check_run "first run"
check_files
for c in check manifest document index client library; do
  [ "$(count $c)" = 1 ] || fail "first run: $c fetched $(count $c) times"
done
[ "$(count objects)" = 2 ] || fail "first run: objects fetched $(count objects) times"

# The second Play reads the manifest, the version document and the asset index
# again to list the files, but finds every file in place.
play
check_run "second run"
check_files
for c in objects client library; do
  [ "$(count $c)" = 0 ] || fail "second run: $c fetched $(count $c) times"
done
echo "play e2e: ok"
