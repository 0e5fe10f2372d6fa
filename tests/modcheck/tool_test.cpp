// The modcheck tool end to end: real JAR files in a folder, the real binary,
// its JSON output read back.
#include <gtest/gtest.h>

#include "modcheck/jar_fixture.hpp"
#include "platform/json/json.hpp"
#include "platform/process/run.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;

// The directory is a macro that has to come from the build, and the tool must have been built
// there before these tests run.
const std::string kTool = std::string(TARNAVEL_BINARY_DIR) + "/bin/modcheck";

// Fails the test only when the tool could not be run; a nonzero exit code is left for the caller
// to judge, as the usage tests need. After a failed start the caller gets an empty Output, so its
// own checks can still go on.
platform::process::Output run_tool(std::vector<std::string> args) {
  platform::process::Command cmd;
  cmd.program = kTool;
  cmd.args = std::move(args);
  auto out = platform::process::run(cmd);
  EXPECT_TRUE(out) << platform::error_string(out.error());
  return out ? std::move(*out) : platform::process::Output{};
}

// `extra` falls inside the [[mods]] table, so it can set keys such as clientSideOnly, and it must
// end with a line break. Text added after the result follows the minecraft dependency, so it has
// to open a table of its own. The fixed range [1.20,1.21) takes in the 1.20.4 used below.
std::string toml(const std::string& type, const std::string& id, const std::string& extra) {
  return "modLoader = \"javafml\"\nloaderVersion = \"[1,)\"\n[[mods]]\nmodId = \"" + id + "\"\nversion = \"1.0\"\n" +
         extra + "[[dependencies." + id + "]]\nmodId = \"minecraft\"\ntype = \"" + type +
         "\"\nversionRange = \"[1.20,1.21)\"\n";
}

// Follows the keys down through nested objects. A missing key gives "<absent>", so a wrong path
// shows up as a failed comparison and not as a null pointer.
std::string text_at(const json::Value& v, std::initializer_list<std::string_view> keys) {
  const json::Value* at = &v;
  for (auto k : keys) {
    at = at->find(k);
    if (!at) return "<absent>";
  }
  // A string comes back without quotes, anything else as JSON text. That is why arrays are
  // compared below with strings such as "[\"Metadata could not be read\"]".
  return at->if_string() ? *at->if_string() : json::write(*at);
}

TEST(ModCheckTool, ChecksAFolderAndPrintsEveryReport) {
  fs::path dir = ziptest::temp_dir("modcheck-tool");
  // Supplies "innerdep" 1.0, which the outer JAR requires as [1,), so the outer mod's need is met
  // from inside its own file.
  const std::string inner = modtest::jar_bytes({{"META-INF/mods.toml", toml("required", "innerdep", "")}});
  modtest::write_jar(
      dir / "a_outer.jar",
      {{"META-INF/mods.toml", toml("required", "outer", "") + "[[dependencies.outer]]\nmodId = \"innerdep\"\ntype = "
                                                              "\"required\"\nversionRange = \"[1,)\"\n"},
       {"META-INF/jarjar/libs/inner.jar", inner, true}});
  modtest::write_jar(dir / "b_neo.jar", {{"META-INF/neoforge.mods.toml", toml("required", "neoonly", "")}});
  // "absentlib" is in none of the JARs written here, so this requirement stays unmet.
  modtest::write_jar(dir / "sub" / "c_client.jar",
                     {{"META-INF/mods.toml", toml("required", "clientmod", "clientSideOnly = true\n") +
                                                 "[[dependencies.clientmod]]\nmodId = \"absentlib\"\ntype = "
                                                 "\"required\"\nversionRange = \"[2,)\"\n"}});
  // An empty file with a JAR's name still gets a report, as an invalid JAR; README.md gets none.
  ziptest::write_file(dir / "e.jar", "");
  ziptest::write_file(dir / "README.md", "not a mod");

  // The folder is given twice on purpose: its four JARs must still be reported once each.
  auto out = run_tool({dir.string(), dir.string(), "--mc", "1.20.4", "--loader", "Forge", "--side", "server"});
  // The run succeeds although two of the reports below carry the verdict Error; what is found in
  // the mods does not change the exit code.
  ASSERT_TRUE(out.status.success()) << out.err;
  auto parsed = json::parse(out.out);
  ASSERT_TRUE(parsed) << out.out;
  const json::Array* reports = parsed->if_array();
  ASSERT_TRUE(reports);
  ASSERT_EQ(reports->size(), 4u) << out.out;
  // The reports come in path order, so sub/c_client.jar follows e.jar. The size check above has to
  // come first, as it keeps these four references in range.
  const json::Value &outer = (*reports)[0], &neo = (*reports)[1], &empty = (*reports)[2], &client = (*reports)[3];
  EXPECT_EQ(text_at(outer, {"mod", "file_name"}), "a_outer.jar");
  EXPECT_EQ(text_at(neo, {"mod", "file_name"}), "b_neo.jar");
  EXPECT_EQ(text_at(empty, {"mod", "file_name"}), "e.jar");
  EXPECT_EQ(text_at(client, {"mod", "path"}), (dir / "sub" / "c_client.jar").string());

  // Index 1, because toml() puts the minecraft dependency first and "innerdep" was added after it.
  const json::Value& dep = (*outer.find("mod")->find("required")->if_array())[1];
  EXPECT_EQ(text_at(dep, {"mod_id"}), "innerdep");
  EXPECT_EQ(text_at(dep, {"status"}), "Satisfied");
  EXPECT_EQ(text_at(dep, {"note"}), "provided by a_outer.jar -> META-INF/jarjar/libs/inner.jar");
  EXPECT_EQ(text_at(outer, {"mod", "nested"}),
            "[{\"id\":\"innerdep\",\"version\":\"1.0\",\"path\":\"META-INF/jarjar/libs/inner.jar\"}]");

  EXPECT_EQ(text_at(neo, {"loader_row", "status"}), "WRONG LOADER");
  EXPECT_EQ(text_at(neo, {"verdict"}), "Error");
  EXPECT_EQ(text_at(neo, {"mod", "loader"}), "NeoForge");

  // The tool puts the code INVALID_JAR in front of the text of the read error.
  EXPECT_EQ(text_at(empty, {"mod", "errors"}),
            "[\"INVALID_JAR: Invalid JAR (not a readable ZIP archive): file is empty\"]");
  EXPECT_EQ(text_at(empty, {"verdict"}), "Error");
  EXPECT_EQ(text_at(empty, {"loader_row", "status"}), "UNKNOWN");
  EXPECT_EQ(text_at(empty, {"minecraft_row", "lines"}), "[\"Metadata could not be read\"]");
  EXPECT_EQ(text_at(empty, {"side_row", "lines"}), "[\"Metadata could not be read, so the side is unknown\"]");
  // No dependencies were read, so none is missing and this row stays OK while the verdict is
  // Error.
  EXPECT_EQ(text_at(empty, {"dependencies_row", "status"}), "OK");
  // Compared as JSON text, so the order of the keys in a finding is fixed here as well.
  EXPECT_EQ(text_at(empty, {"findings"}),
            "[{\"title\":\"Invalid JAR\",\"lines\":[\"INVALID_JAR: Invalid JAR (not a readable ZIP archive): file is "
            "empty\",\"The file was not modified; only its contents were read\"],\"severity\":\"Error\",\"kind\":"
            "\"InvalidJar\"}]");

  // A client-only mod missing a required dependency: a warning, and its side kept.
  EXPECT_EQ(text_at(client, {"verdict"}), "Warning");
  EXPECT_EQ(text_at(client, {"mod", "side"}), "ClientOnly");
  EXPECT_EQ(text_at(client, {"dependencies_row", "status"}), "MISSING DEPENDENCY");
  // The status still names the missing dependency; only the severity is lowered.
  EXPECT_EQ(text_at(client, {"dependencies_row", "severity"}), "Warning");

  // "unknown" checks for Unknown, as the pack check does for a name it does not know.
  auto unknown = run_tool({(dir / "b_neo.jar").string(), "--mc", "1.20.4", "--loader", "Unknown", "--side", "client"});
  ASSERT_TRUE(unknown.status.success()) << unknown.err;
  auto u = json::parse(unknown.out);
  ASSERT_TRUE(u && u->if_array() && u->if_array()->size() == 1u);
  EXPECT_EQ(text_at((*u->if_array())[0], {"loader_row", "lines"}), "[\"Mod targets NeoForge, selected Unknown\"]");
  fs::remove_all(dir);
}

// Links that lead to nothing, in a folder named or among the names a shell
// pattern gives: each skipped with a line, whatever it is, and the run goes
// on to check the JARs.
TEST(ModCheckTool, LinksToNothingAreSkippedOnEveryRoad) {
  fs::path dir = ziptest::temp_dir("modcheck-links");
  const fs::path mods = dir / "mods";
  // Has to come before the links, since writing the JAR also creates the folder they are put in.
  const std::string jar = modtest::write_jar(mods / "x.jar", {{"fabric.mod.json", "{\"id\":\"x\"}"}}).string();
  const struct {
    const char* name;
    // The first target was never created, the second is the link itself, and the third runs
    // through a folder that does not exist.
    fs::path target;
    const char* reason;
  } links[] = {
      {"dangling.jar", mods / "removed.jar", "a link that leads nowhere"},
      {"loop.jar", mods / "loop.jar", "a link loop"},
      {"through.jar", dir / "no-folder" / "y.jar", "a link that leads nowhere"},
  };
  // Built in the order of the table, and the same text must fit both runs. The names there are in
  // alphabetical order; a new link should keep to it so that the folder run lists them alike.
  std::string expected;
  std::vector<std::string> named;
  for (const auto& l : links) {
    fs::create_symlink(l.target, mods / l.name);
    expected += "modcheck: skipped, " + std::string(l.reason) + ": " + (mods / l.name).string() + "\n";
    named.push_back((mods / l.name).string());
  }
  named.push_back(jar);
  std::vector<std::vector<std::string>> roads = {{mods.string()}, named};
  // Takes a copy of the arguments, because the options are appended to it. The trace names the
  // first path, which tells the folder run from the named one.
  for (auto args : roads) {
    SCOPED_TRACE(args.front());
    for (const char* a : {"--mc", "1.20.4", "--loader", "fabric", "--side", "server"}) args.push_back(a);
    auto out = run_tool(args);
    EXPECT_EQ(out.status.code, 0) << out.err;
    EXPECT_EQ(out.err, expected);
    auto reports = json::parse(out.out);
    ASSERT_TRUE(reports && reports->if_array()) << out.out;
    ASSERT_EQ(reports->if_array()->size(), 1u);
    EXPECT_EQ(text_at((*reports->if_array())[0], {"mod", "id"}), "x");
  }
  fs::remove_all(dir);
}

TEST(ModCheckTool, UsageErrorsExitTwo) {
  fs::path dir = ziptest::temp_dir("modcheck-usage");
  const std::string jar = modtest::write_jar(dir / "x.jar", {{"fabric.mod.json", "{\"id\":\"x\"}"}}).string();
  const std::string absent = (dir / "absent.jar").string();
  const std::string notes = (dir / "notes.txt").string();
  ziptest::write_file(notes, "not a mod");
  struct Case {
    std::vector<std::string> args;
    // Only has to occur somewhere in that line, so a case can give just the telling part, such as
    // "are required".
    std::string says;  // a part of the first line on stderr
  };
  // A path that does not exist ends the run even beside a good JAR. A file that is no JAR gives
  // exit code 2 here because nothing is left to check; beside a JAR it is only skipped, as shown
  // further down. A version made of spaces counts as none.
  const Case cases[] = {
      {{}, "no paths given"},
      {{jar, "--mc", "1.20.4", "--loader", "forge"}, "are required"},
      {{jar, "--mc", "1.20.4", "--loader", "forge", "--side", "both"}, "--side must be server or client, not 'both'"},
      {{jar, "--mc"}, "missing value after --mc"},
      {{"--mc", "1.20.4", "--loader", "forge", "--side", "server"}, "no paths given"},
      {{jar, "--mc", "1", "--loader", "forge", "--side", "server", "--verbose"}, "unknown option --verbose"},
      {{jar, "--mc", "1.20.4", "--loader", "fabirc", "--side", "server"},
       "--loader must be forge, neoforge, fabric, quilt or unknown, not 'fabirc'"},
      {{jar, "--mc", "1.20.4", "--loader", "legacyfabric", "--side", "server"}, "not 'legacyfabric'"},
      {{jar, absent, "--mc", "1.20.4", "--loader", "fabric", "--side", "server"}, "no such file or folder: " + absent},
      {{notes, "--mc", "1.20.4", "--loader", "fabric", "--side", "server"}, "skipped, not a JAR file: " + notes},
      {{jar, "--mc", "", "--loader", "fabric", "--side", "server"}, "--mc needs a Minecraft version"},
      {{jar, "--mc", "  ", "--loader", "fabric", "--side", "server"}, "--mc needs a Minecraft version"},
  };
  for (const auto& c : cases) {
    auto out = run_tool(c.args);
    EXPECT_EQ(out.status.code, 2) << c.says;
    // Nothing may reach standard output on a usage error, so a reader of the JSON gets no partial
    // report.
    EXPECT_TRUE(out.out.empty()) << c.says;
    EXPECT_TRUE(out.err.starts_with("modcheck: ")) << out.err;
    // Without a line break find() gives npos, and substr() then takes the whole text, so a
    // one-line message works too.
    EXPECT_NE(out.err.substr(0, out.err.find('\n')).find(c.says), std::string::npos) << out.err;
  }
  // The same arguments with the loader spelt right and the path present work.
  auto ok = run_tool({jar, "--mc", "1.20.4", "--loader", "FABRIC", "--side", "server"});
  EXPECT_EQ(ok.status.code, 0) << ok.err;
  // A folder's other files named beside its JARs, as "mods/*" names them,
  // are skipped with a line each, and the JARs are checked.
  const std::string disabled = (dir / "y.jar.disabled").string();
  ziptest::write_file(disabled, "a disabled mod");
  // A link that leads nowhere among them is skipped as well.
  const std::string gone = (dir / "gone.jar").string();
  fs::create_symlink(dir / "removed.jar", gone);
  auto mixed = run_tool({disabled, gone, jar, notes, "--mc", "1.20.4", "--loader", "fabric", "--side", "server"});
  EXPECT_EQ(mixed.status.code, 0) << mixed.err;
  // The lines follow the order of the arguments, and x.jar, which stands between the link and the
  // notes, gets none.
  EXPECT_EQ(mixed.err, "modcheck: skipped, not a JAR file: " + disabled +
                           "\nmodcheck: skipped, a link that leads nowhere: " + gone +
                           "\nmodcheck: skipped, not a JAR file: " + notes + "\n");
  auto reports = json::parse(mixed.out);
  ASSERT_TRUE(reports && reports->if_array()) << mixed.out;
  EXPECT_EQ(reports->if_array()->size(), 1u);
  fs::remove_all(dir);
}

}  // namespace
