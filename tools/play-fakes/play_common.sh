# Sourced by the Play scripts: the jars a Play runs (compiled here with the
# JDK), launch options, a Play against fresh fakes (serving the real-shaped
# versions of versions/ beside the fake one) through tarnavel-invoke,
# and the fakes' counters. $fake_extra are further play-fakes arguments and
# $invoke_env further environment (NAME=value words) of the tool.
fake_extra=${fake_extra:-}
invoke_env=${invoke_env:-}
fakes="$1"
invoke="$2"
java_home=/usr/lib/jvm/java-17-openjdk-amd64
. "$(dirname "$0")/../common/fakes_session.sh"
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
mkdir -p "$work/knot"
cat > "$work/src/Knot.java" <<'JAVA'
public class Knot {
  public static void main(String[] args) {
    String flag = "?";
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--loaderFlag")) flag = args[i + 1];
    }
    System.out.println("knot flag=" + flag);
    System.out.println(Greeting.text());
    System.exit(7);
  }
}
JAVA
"$java_home/bin/javac" -cp "$work/greeting.jar" -d "$work/knot" "$work/src/Knot.java"
"$java_home/bin/jar" cf "$work/knot.jar" -C "$work/knot" .

# The Forge loader's main class reads the processor's output and uses the
# game's library; the processor copies its input to its output.
mkdir -p "$work/forge" "$work/stamp"
cat > "$work/src/ForgeMain.java" <<'JAVA'
import java.nio.file.*;
public class ForgeMain {
  public static void main(String[] args) throws Exception {
    String flag = "?";
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--forgeFlag")) flag = args[i + 1];
    }
    String at = System.getProperty("forge.patched");
    String patched = at == null ? "none" : Files.readString(Paths.get(at));
    System.out.println("forge flag=" + flag + " patched=" + patched);
    System.out.println(Greeting.text());
    System.exit(9);
  }
}
JAVA
cat > "$work/src/Stamp.java" <<'JAVA'
import java.nio.file.*;
public class Stamp {
  public static void main(String[] args) throws Exception {
    Path in = null, out = null;
    String game = "?";
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--input")) in = Paths.get(args[i + 1]);
      if (args[i].equals("--output")) out = Paths.get(args[i + 1]);
      if (args[i].equals("--game")) game = args[i + 1];
    }
    Files.createDirectories(out.getParent());
    Files.writeString(out, Files.readString(in) + " for " + game);
    System.out.println("stamped " + game);
  }
}
JAVA
"$java_home/bin/javac" -cp "$work/greeting.jar" -d "$work/forge" "$work/src/ForgeMain.java"
"$java_home/bin/jar" cf "$work/forge.jar" -C "$work/forge" .
"$java_home/bin/javac" -d "$work/stamp" "$work/src/Stamp.java"
"$java_home/bin/jar" cfe "$work/stamp.jar" Stamp -C "$work/stamp" .

# Options for game directory $1, loader type $2, loader version $3 (none by
# default), game version $4 (fake-1.0 by default) and Java executable $5
# (the JDK's by default).
launch_options() {
  printf '{"game_dir":"%s","version":"%s","loader_type":"%s","loader_version":"%s",' \
    "$1" "${4:-fake-1.0}" "$2" "${3:-}"
  printf '"username":"Steve","uuid":"0123456789abcdef0123456789abcdef","access_token":"secret-token",'
  printf '"memory_min_mb":256,"memory_max_mb":512,"width":854,"height":480,"fullscreen":false,'
  printf '"java_path":"%s","jvm_args":""}' "${5:-$java_home/bin/java}"
}
options=$(launch_options "$work/game" "")

# $2 (one by default) Plays of $options against fresh fakes, each until the
# output holds the pattern $1 once more (the game's close by default), the
# command $3 run between them and the command $4 before the first; leaves
# the tool's output in $work/out and the fakes' counters in $work/counters.
play() {
  until_seen=${1:-'"event":"launch-close"'}
  launches=${2:-1}
  between=${3:-true}
  before=${4:-true}
  rm -f "$work/req" "$work/out" "$work/counters"
  mkfifo "$work/req"
  # shellcheck disable=SC2086 # one word per extra argument
  start_fakes "$work/counters" '^ready$' "$fakes" --versions "$(dirname "$0")/versions" \
    --runtime "$java_home/bin/java" "$work/endpoints.json" \
    "$work/client.jar" "$work/greeting.jar" \
    "$work/knot.jar" "$work/forge.jar" "$work/stamp.jar" $fake_extra
  # The input stays open until the game has closed: the tool ends with its input.
  # The tool's data folder (where it keeps its records of good files) is
  # the session's own.
  env XDG_DATA_HOME="$work/data" $invoke_env "$invoke" --endpoints "$work/endpoints.json" < "$work/req" > "$work/out" &
  invoke_pid=$!
  exec 4> "$work/req"
  $before
  id=1
  while [ "$id" -le "$launches" ]; do
    [ "$id" -eq 1 ] || $between
    printf '{"id":%s,"cmd":"launch_game","args":{"options":%s}}\n' "$id" "$options" >&4
    tries=0
    until [ "$(grep -c "$until_seen" "$work/out" 2>/dev/null)" -ge "$id" ]; do
      tries=$((tries + 1))
      [ "$tries" -lt 600 ] || fail "the game did not close"
      sleep 0.1
    done
    id=$((id + 1))
  done
  exec 4>&-
  wait "$invoke_pid" || fail "tarnavel-invoke exited $?"
  invoke_pid=
  exec 3>&-
  wait "$fakes_pid" || fail "play-fakes exited $?"
  fakes_pid=
  # Every launch event names the Play's game folder; the checks read a log
  # line or an exit code as the payload alone.
  game_dir=$(printf '%s' "$options" | sed 's/^{"game_dir":"\([^"]*\)".*/\1/')
  if grep '"event":"launch-' "$work/out" | grep -vqF ",\"gameDir\":\"$game_dir\"}}"; then
    fail "a launch event does not name the game folder $game_dir"
  fi
  sed -i -e 's/^{"event":"launch-log","payload":{"line":\(.*\),"gameDir":"[^"]*"}}$/{"event":"launch-log","payload":\1}/' \
    -e 's/^{"event":"launch-close","payload":{"code":\(-\{0,1\}[0-9]*\),"gameDir":"[^"]*"}}$/{"event":"launch-close","payload":\1}/' \
    "$work/out"
}

count() { sed -n "s/^$1 \([0-9]*\)$/\1/p" "$work/counters"; }

# Sends the fakes the input line $1 and waits for them to echo it.
fakes_say() {
  echo "$1" >&3
  await "$work/counters" "the fakes did not take $1" 100 -x -e "$1"
}
