#!/bin/sh
# Loader Plays through tarnavel-invoke against the loopback fakes, on the
# real Java, one row of the table below each: a library with its own
# repository is fetched from it; an install (processor form, old form,
# installer run) that lost or damaged a file only it makes (missing,
# truncated, empty, a link leading nowhere) is installed again from its kept
# installer, and says which file when it cannot be; an install that leaves
# one out names it; a failed install names every cause, first first; a list
# answering 503 once is asked again; a default choice while the lists are
# down (or silent) launches the build the game directory recorded after one
# attempt, and the Play log says why; an installed exact build launches
# without asking any host for anything; Fabric, legacy Fabric and Quilt
# alike. An install keeps a record of what it made: a recorded build whose
# processor output is changed, cut, emptied, deleted or replaced by a
# folder (listed in the version JSON without a digest, or not listed) is
# repaired from its kept installer; a sound one launches with its installer
# deleted; a default choice whose new build's installer or library is
# refused launches the recorded build; an exact Fabric build asks for its
# profile once and takes a changed one; a legacy Fabric id of its own form
# is found by the record. A processor that fails, or a profile naming a
# version JSON its installer lacks, is installed by the installer's own run;
# a recorded build is repaired from its kept installer with every host
# down, and without it names the file; a damaged library without a digest
# of its profile's is fetched again and the record keeps the good digest.
set -eu
fake_extra=
. "$(dirname "$0")/play_common.sh"

# The NeoForge installer: a program that writes the version JSON (its one
# library is the client JAR it makes, listed without an address) and then,
# unless NEO_SKIP_CLIENT is set, the client JAR, which runs NeoMain.
mkdir -p "$work/neo-installer" "$work/neo-client"
cat > "$work/src/NeoMain.java" <<'JAVA'
public class NeoMain {
  public static void main(String[] args) {
    System.out.println("neoforge client made by its installer");
    System.out.println(Greeting.text());
    System.exit(11);
  }
}
JAVA
cat > "$work/src/Installer.java" <<'JAVA'
import java.io.InputStream;
import java.nio.file.*;
public class Installer {
  public static void main(String[] args) throws Exception {
    Path root = Paths.get(args[args.length - 1]);
    String id = "fake-1.0-neoforge-47.1.3";
    String rel = "net/neoforged/neoforge/fake-1.0-47.1.3/neoforge-fake-1.0-47.1.3-client.jar";
    Path version = root.resolve("versions").resolve(id).resolve(id + ".json");
    Files.createDirectories(version.getParent());
    Files.writeString(version, "{\"id\":\"" + id + "\",\"inheritsFrom\":\"fake-1.0\",\"mainClass\":\"NeoMain\","
        + "\"libraries\":[{\"name\":\"net.neoforged:neoforge:fake-1.0-47.1.3:client\","
        + "\"downloads\":{\"artifact\":{\"path\":\"" + rel + "\",\"url\":\"\"}}}]}");
    System.out.println("wrote " + id);
    if (System.getenv("NEO_SKIP_CLIENT") != null) return;
    Path client = root.resolve("libraries").resolve(rel);
    Files.createDirectories(client.getParent());
    try (InputStream in = Installer.class.getResourceAsStream("/neo-client.jar")) {
      Files.copy(in, client, StandardCopyOption.REPLACE_EXISTING);
    }
  }
}
JAVA
"$java_home/bin/javac" -cp "$work/greeting.jar" -d "$work/neo-client" "$work/src/NeoMain.java"
"$java_home/bin/javac" -d "$work/neo-installer" "$work/src/Installer.java"
"$java_home/bin/jar" cf "$work/neo-installer/neo-client.jar" -C "$work/neo-client" .
printf '{"version":"fake-1.0-neoforge-47.1.3"}' > "$work/neo-installer/install_profile.json"
"$java_home/bin/jar" cfe "$work/neo-installer.jar" Installer -C "$work/neo-installer" .
# The program of the Forge installers that make their builds only by their
# own run: it copies the entries install_files.txt names into the folder.
mkdir -p "$work/forge-installer"
cat > "$work/src/ForgeInstaller.java" <<'JAVA'
import java.io.*;
import java.nio.file.*;
public class ForgeInstaller {
  public static void main(String[] args) throws Exception {
    Path root = Paths.get(args[args.length - 1]);
    InputStream list = ForgeInstaller.class.getResourceAsStream("/install_files.txt");
    BufferedReader lines = new BufferedReader(new InputStreamReader(list, "UTF-8"));
    for (String line; (line = lines.readLine()) != null;) {
      if (line.isEmpty()) continue;
      String[] parts = line.split(" ");
      Path target = root.resolve(parts[1]);
      Files.createDirectories(target.getParent());
      try (InputStream in = ForgeInstaller.class.getResourceAsStream("/" + parts[0])) {
        Files.copy(in, target, StandardCopyOption.REPLACE_EXISTING);
      }
    }
    System.out.println("the Forge installer made its files");
  }
}
JAVA
"$java_home/bin/javac" -d "$work/forge-installer" "$work/src/ForgeInstaller.java"
fake_extra="$work/neo-installer.jar $work/forge-installer/ForgeInstaller.class"

forge_dir="$work/forge-game/loader/forge"
neo_dir="$work/neo-game/loader/neoforge"
patched="$forge_dir/libraries/net/minecraftforge/patched/fake-1.0/patched-fake-1.0.txt"
shipped="$forge_dir/libraries/net/minecraftforge/forge/fake-1.0-1.0.0/forge-fake-1.0-1.0.0-shipped.jar"
neo_client="$neo_dir/libraries/net/neoforged/neoforge/fake-1.0-47.1.3/neoforge-fake-1.0-47.1.3-client.jar"
forge_log='forge flag=on patched=mapped by the installer for fake-1.0'
neo_log='neoforge client made by its installer'
no_address='which has no download address'
retried='HTTP 503 Service Unavailable (failed after 3 retries)'

# One row: NAME, game directory, loader, loader version, a command run
# before the Play, a command run once the tool has started (the fakes'
# faults), NAME=value words of the tool's environment, what the answer holds
# ("ok:" and a line the game prints, or "err:" and a part of the error), and
# "counter=value" (or "counter=value+", that many or more) words the fakes must end with. The
# Forge files host drops connections when down, which the HTTP client may
# try once more on its own: those rows count at least the attempts. A
# "log:TEXT" word asks for a Play log line holding TEXT.
row() {
  name=$1 game=$2 loader=$3 version=$4 setup=$5 faults=$6 env=$7 want=$8
  shift 8
  options=$(launch_options "$game" "$loader" "$version")
  invoke_env=$env
  eval "$setup"
  case "$want" in
    ok:*)
      play '"event":"launch-close"' 1 true "$faults"
      grep -qx '{"id":1,"ok":null}' "$work/out" || fail "$name: answer"
      grep -qxF "{\"event\":\"launch-log\",\"payload\":\"${want#ok:}\"}" "$work/out" || fail "$name: game output"
      ;;
    err:*)
      play '"id":1,' 1 true "$faults"
      answer=$(grep '"id":1,' "$work/out")
      printf '%s\n' "$answer" | grep -q '^{"id":1,"err":' || fail "$name: not an error: $answer"
      printf '%s\n' "$answer" | grep -qF -- "${want#err:}" || fail "$name: error: $answer"
      ! printf '%s\n' "$answer" | grep -q "not found\|doesn't support" || fail "$name: a list was called unknown: $answer"
      echo "  $answer"
      ;;
  esac
  for expected in "$@"; do
    case "$expected" in
      log:*)
        grep '"event":"launch-log"' "$work/out" | grep -qF -- "${expected#log:}" ||
          fail "$name: no Play log line with ${expected#log:}"
        ;;
      *+)
        c=${expected%%=*}
        least=${expected#*=}
        least=${least%+}
        [ "$(count "$c")" -ge "$least" ] || fail "$name: $c fetched $(count "$c") times, not $least or more"
        ;;
      *)
        c=${expected%%=*}
        [ "$(count "$c")" = "${expected#*=}" ] || fail "$name: $c fetched $(count "$c") times, not ${expected#*=}"
        ;;
    esac
  done
  echo "ok: $name"
}

forge_down() { fakes_say forge-down; }
forge_newer() { fakes_say forge-newer; }
fabric_newer() { fakes_say fabric-newer; }
fabric_changed() { fakes_say fabric-changed; }
forge_maven_down() { fakes_say forge-maven-down; }
neo_down() { fakes_say neo-down; }
neo_silent() { fakes_say neo-silent; }
fabric_down() { fakes_say fabric-down; }
legacy_lists() { fakes_say legacy-lists; }
forge_json="$forge_dir/versions/fake-1.0-forge-1.0.0/fake-1.0-forge-1.0.0.json"
old_universal="$work/old-game/loader/forge/libraries/net/minecraftforge/forge/fake-1.0-1.0.2/forge-fake-1.0-1.0.2.jar"
old_log='forge flag=old patched=none'
fallback='version list unavailable (GET '
# A regular file of its own, no link.
sound() { [ -f "$1" ] && [ ! -L "$1" ] && [ -s "$1" ]; }
failing_json="$forge_dir/versions/fake-1.0-forge-1.0.1/fake-1.0-forge-1.0.1.json"

# Each row runs against fresh fakes, whose Forge installer names their own
# port, so the kept Forge installer no longer matches the published digest
# and is fetched again; the NeoForge installer stays the same, and its kept
# copy is used.
row "Forge installs from the JAR" "$work/forge-game" forge "" true true "" "ok:$forge_log" \
  forge-installer=1 forge-processor=1 forge-list=1 forge-promotions=1 forge-ownrepo=1
# A build the install recorded is repaired from its kept installer: no
# host is asked for it.
row "Forge: a lost processor output is made again" "$work/forge-game" forge "" 'rm "$patched"' true "" \
  "ok:$forge_log" forge-installer-sha1=0 forge-processor=0
[ -s "$patched" ] || fail "the processor output was not made again"
row "Forge: a lost file the installer ships is put back" "$work/forge-game" forge "" 'rm "$shipped"' true "" \
  "ok:$forge_log" forge-installer-sha1=0 forge-processor=0
cmp -s "$shipped" "$work/greeting.jar" || fail "the shipped file was not put back"
row "Forge: a truncated shipped JAR is put back" "$work/forge-game" forge "" \
  'head -c 100 "$work/greeting.jar" > "$shipped"' true "" "ok:$forge_log" forge-installer-sha1=0 forge-processor=0 \
  "log:[patcher] Already patched, skipping"
cmp -s "$shipped" "$work/greeting.jar" || fail "the truncated file was not put back"
row "Forge: an interrupted install (an empty output, no version JSON) runs the processor again" "$work/forge-game" \
  forge "" ': > "$patched"; rm "$forge_json"' true "" "ok:$forge_log" forge-installer-sha1=0
sound "$patched" || fail "the empty processor output stayed"
row "Forge: a link leading nowhere in place of the output is replaced" "$work/forge-game" forge "" \
  'rm "$patched"; ln -s "$work/nowhere" "$patched"' true "" "ok:$forge_log" forge-installer-sha1=0
sound "$patched" || fail "the link stayed"
# The output is listed without a digest: the profile's and the record's
# digest find it changed or cut (the game prints what it reads).
row "Forge: an output changed by one byte is made again" "$work/forge-game" forge "" 'sed -i "s/^m/M/" "$patched"' \
  true "" "ok:$forge_log" forge-installer-sha1=0
row "Forge: an output cut short is made again" "$work/forge-game" forge "" 'truncate -s 10 "$patched"' true "" \
  "ok:$forge_log" forge-installer-sha1=0
row "Forge: a folder with files in place of the output is replaced" "$work/forge-game" forge "" \
  'rm "$patched"; mkdir -p "$patched/inner"; echo x > "$patched/inner/file"' true "" "ok:$forge_log"
sound "$patched" || fail "the folder stayed"
row "Forge: a lost output with the Maven down is made again from the kept installer" "$work/forge-game" forge 1.0.0 \
  'rm "$patched"' forge_maven_down "" "ok:$forge_log" forge-installer-sha1=0
sound "$patched" || fail "the output was not made again"
# A recorded build is repaired from its kept installer before any list is
# asked: with every host down, exact or by default.
row "Forge: a changed output of an exact build is made again while every host is down" "$work/forge-game" forge \
  1.0.0 'sed -i "s/^m/M/" "$patched"' forge_down "" "ok:$forge_log" forge-list=0 forge-installer-sha1=0
row "Forge: a lost shipped file is put back by default while every host is down" "$work/forge-game" forge "" \
  'rm "$shipped"' forge_down "" "ok:$forge_log" forge-installer-sha1=0 "log:Forge $fallback"
cmp -s "$shipped" "$work/greeting.jar" || fail "the shipped file was not put back"
forge_installer="$forge_dir/installer/forge-fake-1.0-1.0.0-installer.jar"
row "Forge: a sound build launches without its installer" "$work/forge-game" forge 1.0.0 'rm "$forge_installer"' \
  forge_down "" "ok:$forge_log" forge-list=0 forge-installer=0 forge-installer-sha1=0
row "Forge: a default choice launches without its installer while the Maven is down" "$work/forge-game" forge "" \
  true forge_maven_down "" "ok:$forge_log" forge-list=1 forge-installer-sha1=0
row "Forge: a lost output with its installer gone and the Maven down is named" "$work/forge-game" forge 1.0.0 \
  'rm "$patched"' forge_maven_down "" \
  "err:$patched is missing, and has no download address; the kept installer $forge_installer is missing; it cannot be installed again: cannot verify installer"
row "Forge: a lost output of an exact build without its installer while every host is down is named" \
  "$work/forge-game" forge 1.0.0 true forge_down "" \
  "err:Forge build fake-1.0-forge-1.0.0: $patched is missing, and has no download address; the kept installer $forge_installer is missing; it cannot be installed again: cannot verify installer" \
  forge-list=0
row "Forge: a lost output by default without its installer while every host is down is named" "$work/forge-game" \
  forge "" true forge_down "" \
  "err:Forge build fake-1.0-forge-1.0.0: $patched is missing, and has no download address; the kept installer $forge_installer is missing; it cannot be installed again: Forge version list unavailable: GET "
# A kept installer that no longer matches its record is named with the
# digest the record holds.
recorded=$(grep -o '"installerSha1": *"[0-9a-f]*"' "$forge_dir/installs/fake-1.0-forge-1.0.0.json" |
  grep -o '[0-9a-f]\{40\}')
[ -n "$recorded" ] || fail "the install record holds no installer digest"
row "Forge: a lost output with its kept installer damaged while every host is down names the digest" \
  "$work/forge-game" forge 1.0.0 'printf x > "$forge_installer"' forge_down "" \
  "err:Forge build fake-1.0-forge-1.0.0: $patched is missing, and has no download address; the kept installer $forge_installer does not match its SHA-1 $recorded; it cannot be installed again: cannot verify installer" \
  forge-list=0
row "Forge: with the Maven back, the lost output is made again" "$work/forge-game" forge 1.0.0 true true "" \
  "ok:$forge_log" forge-installer-sha1=1
row "Forge: a default choice whose new build's installer is refused launches the recorded build" "$work/forge-game" \
  forge "" true forge_newer "" "ok:$forge_log" forge-newer-sha1=1+ \
  "log:Forge installer unavailable (cannot verify installer " "log:launching the installed build fake-1.0-forge-1.0.0"
row "Forge: the default choice while the files host is down" "$work/forge-game" forge "" true forge_down "" \
  "ok:$forge_log" forge-list=1+ forge-promotions=0 forge-installer=0 forge-installer-sha1=0 "log:Forge $fallback"
row "Forge: latest while the files host is down" "$work/forge-game" forge latest true forge_down "" \
  "ok:$forge_log" forge-list=1+ forge-promotions=0 forge-installer=0 forge-installer-sha1=0 \
  "log:Waiting for the Forge version list at "
row "Forge: an installed exact build while both hosts are down" "$work/forge-game" forge 1.0.0 true forge_down "" \
  "ok:$forge_log" forge-list=0 forge-promotions=0 forge-installer=0 forge-installer-sha1=0
row "Forge: two failures are both named, first first" "$work/forge-game" forge 1.0.1 true true "" \
  "err:no version JSON found at $failing_json (forge processor 'net.example:stamp:1.0' failed with exit code Some(1); installer exited with code Some(1))" \
  forge-failing-installer=1
[ ! -e "$failing_json" ] || fail "the failed install left its version JSON"
# A processor that fails, or a profile naming a version JSON its installer
# lacks: the installer's own run makes the build, once.
for build in 1.0.6 1.0.7; do
  row "Forge: the installer's run makes what the install from the JAR cannot ($build)" "$work/program-$build" forge \
    "$build" true true "" "ok:$forge_log" forge-program-installer=1 "log:Running Forge installer: "
  runs=$(grep -c 'Running Forge installer: ' "$work/out")
  [ "$runs" = 1 ] || fail "the installer ran $runs times"
  [ -s "$work/program-$build/loader/forge/installs/fake-1.0-forge-$build.json" ] || fail "no record of the install"
  made="$work/program-$build/loader/forge/libraries/net/minecraftforge/patched/$build/patched-$build.txt"
  row "Forge: a build only the installer's run makes is repaired by it ($build)" "$work/program-$build" forge "$build" \
    'rm "$made"' forge_down "" "ok:$forge_log" forge-program-installer=0 forge-list=0
  sound "$made" || fail "the installer's run did not make the file again"
done
row "Forge: no list and nothing recorded" "$work/forge-fresh" forge "" true forge_down "" \
  "err:Forge version list unavailable: GET " forge-list=4+
# A build whose version JSON does not list its processor's output: the
# output is checked all the same.
unlisted="$work/unlisted-game/loader/forge/libraries/net/minecraftforge/patched/fake-1.0/patched-fake-1.0.txt"
row "Forge: a build not listing its output installs" "$work/unlisted-game" forge 1.0.4 true true "" "ok:$forge_log"
for damage in 'rm "$unlisted"' ': > "$unlisted"' 'sed -i "s/^m/M/" "$unlisted"'; do
  row "Forge: an unlisted output damaged ($damage) is made again" "$work/unlisted-game" forge 1.0.4 "$damage" true "" \
    "ok:$forge_log" forge-processor=0
  sound "$unlisted" || fail "the unlisted output was not made again"
done
row "Forge: the old form installs" "$work/old-game" forge 1.0.2 true true "" "ok:$old_log" forge-old-installer=1
row "Forge: an old-form build that lost its universal JAR puts it back" "$work/old-game" forge 1.0.2 \
  'rm "$old_universal"' true "" "ok:$old_log" forge-old-installer=0
sound "$old_universal" || fail "the universal JAR was not put back"

row "NeoForge: a 503 of the legacy list is asked again; a missing client is named" "$work/neo-game" neoforge "" \
  true true NEO_SKIP_CLIENT=1 "err:NeoForge install finished but did not create $neo_client, $no_address" \
  neo-legacy=2 neo-current=0 neo-installer=1
[ ! -e "$neo_dir/versions/fake-1.0-neoforge-47.1.3/fake-1.0-neoforge-47.1.3.json" ] ||
  fail "the incomplete install left its version JSON"
row "NeoForge installs by its installer's run" "$work/neo-game" neoforge "" true true "" "ok:$neo_log" \
  neo-legacy=2 neo-installer=0 neo-installer-sha1=1
row "NeoForge: a lost client is made again" "$work/neo-game" neoforge "" 'rm "$neo_client"' true "" "ok:$neo_log" \
  neo-installer=0 neo-installer-sha1=0
[ -s "$neo_client" ] || fail "the client was not made again"
row "NeoForge: a lost client of an exact build is made again while the metadata is down" "$work/neo-game" neoforge \
  47.1.3 'rm "$neo_client"' neo_down "" "ok:$neo_log" neo-legacy=0 neo-current=0 neo-installer=0 neo-installer-sha1=0
[ -s "$neo_client" ] || fail "the client was not made again"
row "NeoForge: the default choice while the metadata is down" "$work/neo-game" neoforge "" true neo_down "" \
  "ok:$neo_log" neo-legacy=1 neo-current=0 neo-installer=0 neo-installer-sha1=0 "log:NeoForge $fallback"
# A host that takes the connection and never answers: one attempt with the
# client's time-out, then the recorded build.
started=$(date +%s)
row "NeoForge: the default choice while the metadata host is silent" "$work/neo-game" neoforge "" true neo_silent "" \
  "ok:$neo_log" neo-legacy=1 neo-current=0 "log:Waiting for the NeoForge version list at " "log:NeoForge $fallback"
took=$(($(date +%s) - started))
[ "$took" -le 40 ] || fail "the silent host cost $took s"
echo "  the silent host cost $took s"
row "NeoForge: an installed exact build, typed with blanks, while the metadata is down" "$work/neo-game" neoforge \
  " 47.1.3 " true neo_down "" "ok:$neo_log" neo-legacy=0 neo-current=0 neo-installer-sha1=0
row "NeoForge: no list and nothing recorded" "$work/neo-fresh" neoforge "" true neo_down "" \
  "err:NeoForge version list unavailable: GET " \
  neo-legacy=4 neo-current=4
# Both reasons, the legacy document's first.
grep -qF "/neomaven/net/neoforged/forge/maven-metadata.xml: $retried; GET " "$work/out" ||
  fail "NeoForge: both unreadable documents named"
grep -qF "/neomaven/net/neoforged/neoforge/maven-metadata.xml: $retried" "$work/out" ||
  fail "NeoForge: the current document named"

# Fabric, legacy Fabric and Quilt: installed online, then launched while
# their service is down, by the recorded build and by an exact build.
knot_log='knot flag=on'
for loader in fabric legacyfabric quilt; do
  case $loader in
    fabric) versions=versions profile=profile shown=FabricMC lists=true ;;
    legacyfabric) versions=legacy profile=legacy-profile shown=LegacyFabric lists=legacy_lists ;;
    quilt) versions=quilt profile=quilt-profile shown=Quilt lists=true ;;
  esac
  row "$loader installs" "$work/$loader-game" "$loader" "" true "$lists" "" "ok:$knot_log" \
    "$versions=1" "$profile=1" loader=1
  row "$loader: the default choice while its service is down" "$work/$loader-game" "$loader" "" true fabric_down "" \
    "ok:$knot_log" "$versions=1" "$profile=0" loader=0 "log:$shown $fallback"
  # Found by its install's record, whatever form its id has; the service
  # is asked once for its profile.
  row "$loader: an installed exact build while its service is down" "$work/$loader-game" "$loader" 0.9.0 true \
    fabric_down "" "ok:$knot_log" "$versions=0" "$profile=1" loader=0 "log:$shown loader profile unavailable (GET "
  # Its profile gives the library no digest: the record's finds it damaged,
  # it is fetched again, and the record keeps the good digest.
  lib="$work/$loader-game/loader/$loader/libraries/net/example/knot/0.9.0/knot-0.9.0.jar"
  row "$loader: a damaged library of an exact build is fetched again" "$work/$loader-game" "$loader" 0.9.0 \
    'printf x > "$lib"' "$lists" "" "ok:$knot_log" loader=1
  cmp -s "$lib" "$work/knot.jar" || fail "$loader: the library was not fetched again"
  good=$(sha1sum < "$work/knot.jar" | cut -d' ' -f1)
  grep -qF "$good" "$work/$loader-game/loader/$loader/installs/"*.json || fail "$loader: the record lost the digest"
done
row "fabric: a default choice whose new build's library is refused launches the recorded build" \
  "$work/fabric-game" fabric "" true fabric_newer "" "ok:$knot_log" \
  "log:FabricMC build 0.9.1 unavailable (" "log:launching the installed build fabric-loader-0.9.0-fake-1.0"
row "fabric: an installed exact build takes its changed profile" "$work/fabric-game" fabric 0.9.0 true \
  fabric_changed "" "ok:knot flag=fixed" versions=0 profile=1 \
  "log:The FabricMC profile of fabric-loader-0.9.0-fake-1.0 changed; installing it"
knot_lib="$work/fabric-game/loader/fabric/libraries/net/example/knot/0.9.0/knot-0.9.0.jar"
row "fabric: an installed exact build with a damaged library and the service down names it" "$work/fabric-game" \
  fabric 0.9.0 'printf x > "$knot_lib"' fabric_down "" \
  "err:FabricMC build fabric-loader-0.9.0-fake-1.0: $knot_lib does not match its SHA-1 "

echo "loader e2e: ok"
