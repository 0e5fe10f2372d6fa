/*
 * Tests how a set of mod JARs is gathered, read and judged against its members' declared
 * dependencies, conflicts and duplicate ids. The helpers at the top build metadata text, which
 * becomes JAR entries and then files in a temporary folder; the fixture hands that folder to
 * check_mod_jars, and the tests compare the resulting reports. Reports come back in path order, so
 * tests that index them depend on the file names sorting as intended, while by_id looks one up by
 * mod id. The last test needs no files and calls the provider index and the platform id check
 * directly.
 */
#include "modcheck/dependency.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "modcheck/jar.hpp"
#include "modcheck/jar_fixture.hpp"

namespace modcheck {
namespace {

namespace fs = std::filesystem;
using modtest::JarEntry;
using Strings = std::vector<std::string>;

// The order of the pieces matters in TOML: mods_extra lands inside the [[mods]] table because it
// precedes the next table header, and deps comes last because it opens tables of its own. The
// built-in minecraft dependency is therefore declared before those in deps, which is why it is
// expected at index 0 of the required list.
std::string forge_toml(const std::string& id, const std::string& version, const std::string& deps = "",
                       const std::string& mods_extra = "") {
  return "modLoader = \"javafml\"\nloaderVersion = \"[47,)\"\n[[mods]]\nmodId = \"" + id + "\"\nversion = \"" +
         version + "\"\n" + mods_extra + "[[dependencies." + id +
         "]]\nmodId = \"minecraft\"\nmandatory = true\nversionRange = \"[1.20,1.21)\"\n" + deps;
}
std::string dep(const std::string& id, const std::string& range, const std::string& extra = "type = \"required\"") {
  return "[[dependencies.X]]\nmodId = \"" + id + "\"\nversionRange = \"" + range + "\"\n" + extra + "\n";
}
// Replaces the 14 characters of "dependencies.X" with the real owner, so for mainmod the header
// becomes [[dependencies.mainmod]]. The search restarts from the beginning after each replacement
// and stops when no match is left, so the id must not itself begin with X.
std::string deps_of(std::string id, std::string text) {
  for (std::size_t p; (p = text.find("dependencies.X")) != std::string::npos;)
    text.replace(p, 14, "dependencies." + id);
  return text;
}
// Runs deps through deps_of, so callers can join dep() results without naming the owner. The class
// entry gives the JAR one class file that mentions a Minecraft class beside its metadata.
std::vector<JarEntry> forge_jar(const std::string& id, const std::string& version, const std::string& deps = "",
                                const std::string& mods_extra = "") {
  return {{"META-INF/mods.toml", forge_toml(id, version, deps_of(id, deps), mods_extra)},
          {"p/A.class", modtest::class_with({"net/minecraft/world/level/Level"})}};
}

class ModCheckDependency : public ::testing::Test {
 protected:
  // Each test gets its own folder, so JARs written by one test cannot enter the set another test
  // checks.
  void SetUp() override { dir_ = ziptest::temp_dir("modcheck-deps"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path jar(const std::string& name, const std::vector<JarEntry>& entries) {
    return modtest::write_jar(dir_ / name, entries);
  }
  // Checks the whole folder as one set, so every JAR a test has written so far can provide,
  // conflict with or duplicate the others. Calling it again after adding or rewriting a JAR judges
  // the new state.
  std::vector<ModCheckReport> check(LoaderKind loader = LoaderKind::Forge, std::string mc = "1.20.4",
                                    CheckSide side = CheckSide::DedicatedServer) {
    return check_mod_jars({dir_}, mc, loader, side);
  }
  fs::path dir_;
};

// The result refers into the given vector, which must outlive it. An unknown id records a test
// failure without stopping the test, and the static empty report gives the reference something
// valid to refer to.
const ModCheckReport& by_id(const std::vector<ModCheckReport>& r, const std::string& id) {
  for (const auto& x : r)
    if (x.mod.id == id) return x;
  static ModCheckReport none;
  ADD_FAILURE() << "no report for " << id;
  return none;
}

Strings titles(const ModCheckReport& r) {
  Strings out;
  for (const auto& f : r.findings) out.push_back(f.title);
  return out;
}

// The extension matches in any letter case, but ".jar" is left out because a name that is only a
// leading dot and letters has no extension to std::filesystem.
TEST_F(ModCheckDependency, GathersJarsByExtensionSortedOnce) {
  for (const char* n : {"A.JAR", "b.jar", "c.txt", "sub/d.Jar", ".jar", "sub/deeper/e.jar"})
    ziptest::write_file(dir_ / n, "x");
  // The link sits inside the scanned folder. If the walk followed it, d.Jar and e.jar would be
  // listed a second time under link/.
  fs::create_directory_symlink(dir_ / "sub", dir_ / "link");
  // The folder is passed twice to show that repeats collapse. A missing path ending in .jar is
  // kept, so that it can be reported later, while c.txt is dropped even though it is named
  // outright.
  auto paths = gather_jar_paths({dir_, dir_, dir_ / "missing.jar", dir_ / "c.txt"});
  EXPECT_EQ(paths, (std::vector<fs::path>{dir_ / "A.JAR", dir_ / "b.jar", dir_ / "missing.jar", dir_ / "sub/d.Jar",
                                          dir_ / "sub/deeper/e.jar"}));
  // A top-level link to a folder is followed.
  EXPECT_EQ(gather_jar_paths({dir_ / "link"}),
            (std::vector<fs::path>{dir_ / "link/d.Jar", dir_ / "link/deeper/e.jar"}));
  EXPECT_TRUE(check_mod_jars({}, "1.20.4", LoaderKind::Forge, CheckSide::DedicatedServer).empty());
}

// Only regular files are read: a FIFO would hold the read up for ever and a
// link to a device would never end; both are placeholders at once.
TEST_F(ModCheckDependency, FifosAndDevicesAreNotRead) {
  ASSERT_EQ(::mkfifo((dir_ / "a_fifo.jar").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir_ / "b_zero.jar");
  auto r = check_mod_jars({dir_ / "a_fifo.jar", dir_ / "b_zero.jar"}, "1.20.4", LoaderKind::Forge,
                          CheckSide::DedicatedServer);
  ASSERT_EQ(r.size(), 2u);
  for (const auto& x : r) {
    // Stops the test if there is no error, since front() on an empty vector is undefined.
    ASSERT_EQ(x.mod.errors.size(), 1u);
    EXPECT_EQ(x.mod.errors.front(), "INVALID_JAR: I/O error: not a regular file");
  }
}

TEST_F(ModCheckDependency, UnreadableJarsBecomePlaceholders) {
  ziptest::write_file(dir_ / "a_notzip.jar", "plain text");
  // A folder whose own name ends in .jar is gathered as if it were a JAR, and then fails as a
  // directory when it is read.
  fs::create_directories(dir_ / "b_folder.jar");
  jar("c_nometa.jar", {{"readme.txt", "hi"}});
  jar("d_badmeta.jar", {{"META-INF/mods.toml", "mods = []"}});
  ziptest::write_file(dir_ / "e.jar", "");
  // The results are checked by position, so the names fix the order. absent.jar comes second,
  // although it is passed last, because '_' sorts before 'b': a_notzip.jar, absent.jar,
  // b_folder.jar, and so on to e.jar at index 5.
  auto r = check_mod_jars({dir_, dir_ / "absent.jar"}, "1.20.4", LoaderKind::Forge, CheckSide::DedicatedServer);
  ASSERT_EQ(r.size(), 6u);
  // Gives an empty string when there is no error, so a wrong result shows up as a failed
  // comparison instead of reading past the end of the list.
  auto error_of = [&](std::size_t i) { return r[i].mod.errors.empty() ? "" : r[i].mod.errors.front(); };
  // Only the start is compared, because the text after the colon is the ZIP reader's own detail.
  EXPECT_TRUE(error_of(0).starts_with("INVALID_JAR: Invalid JAR (not a readable ZIP archive): ")) << error_of(0);
  EXPECT_EQ(error_of(1), "INVALID_JAR: I/O error: No such file or directory");
  EXPECT_EQ(r[1].mod.file_name, "absent.jar");
  EXPECT_EQ(error_of(2), "INVALID_JAR: I/O error: Is a directory");
  EXPECT_EQ(error_of(3),
            "INVALID_METADATA: No recognised mod metadata found (expected META-INF/mods.toml, "
            "META-INF/neoforge.mods.toml, fabric.mod.json or quilt.mod.json)");
  EXPECT_EQ(error_of(4), "INVALID_METADATA: Invalid metadata in META-INF/mods.toml: [[mods]] array is empty");
  EXPECT_EQ(error_of(5), "INVALID_JAR: Invalid JAR (not a readable ZIP archive): file is empty");
  for (const auto& x : r) EXPECT_EQ(x.mod.errors.size(), 1u);

  // The placeholder's report.
  const ModCheckReport& p = r[5];
  EXPECT_EQ(p.verdict, ReportVerdict::Error);
  ASSERT_EQ(p.findings.size(), 1u);
  EXPECT_EQ(p.findings[0].title, "Invalid JAR");
  EXPECT_EQ(p.findings[0].lines, (Strings{error_of(5), "The file was not modified; only its contents were read"}));
  EXPECT_EQ(p.loader_row.status, "UNKNOWN");
  EXPECT_EQ(p.loader_row.lines, Strings{"Metadata could not be read"});
  EXPECT_EQ(p.minecraft_row.status, "UNKNOWN");
  EXPECT_EQ(p.side_row.status, "UNKNOWN");
  EXPECT_EQ(p.side_row.lines, Strings{"Metadata could not be read, so the side is unknown"});
  // With no metadata read there are no declared dependencies, so this row is OK with zero counts,
  // unlike the loader, Minecraft and side rows, which are UNKNOWN.
  EXPECT_EQ(p.dependencies_row.status, "OK");
  EXPECT_EQ(p.dependencies_row.lines,
            (Strings{"0 required and 0 optional dependencies declared", "The mod declares no dependencies"}));
  // The finding's title follows the kind of error: c_nometa.jar opened as a ZIP but carried no
  // metadata, so it is not titled "Invalid JAR".
  EXPECT_EQ(r[3].findings[0].title, "Invalid metadata");
}

// A crafted JAR whose central directory points many class entries at one
// deflated body is refused when it is opened; the rest of the set is judged.
TEST_F(ModCheckDependency, AnArchiveOfOverlappingEntriesIsAnInvalidJar) {
  // The metadata name goes first, so the first overlapping pair is fabric.mod.json and p/C0.class,
  // the two names the expected message quotes.
  std::vector<std::string> names{"fabric.mod.json"};
  for (int i = 0; i < 3000; ++i) names.push_back("p/C" + std::to_string(i) + ".class");
  // The shared body inflates to 1 MiB, so reading it once for each of the 3001 names would produce
  // close to 3 GiB from a small file.
  ziptest::write_file(dir_ / "a_bomb.jar",
                      ziptest::shared_body_zip(ziptest::deflated("x", std::string(1 << 20, '\0')), names));
  jar("b_fine.jar",
      {{"fabric.mod.json", R"({"schemaVersion":1,"id":"fine","version":"1","depends":{"minecraft":"*"}})"}});
  auto r = check(LoaderKind::Fabric, "1.20.1");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].mod.errors, Strings{"INVALID_JAR: Invalid JAR (not a readable ZIP archive): entry 'fabric.mod.json' "
                                     "overlaps entry 'p/C0.class'"});
  EXPECT_EQ(r[0].verdict, ReportVerdict::Error);
  EXPECT_EQ(r[1].mod.id, "fine");
  EXPECT_TRUE(r[1].mod.errors.empty());
}

// Classes that each hold their own body of the largest size: a small JAR may
// inflate two of them beside its metadata, and one that asks for more is an
// invalid JAR.
TEST_F(ModCheckDependency, AJarThatInflatesTooMuchIsAnInvalidJar) {
  // The limit in the expected message, 201326592 bytes, is 192 MiB. The test needs two entries of
  // MAX_ENTRY_BYTES plus the metadata to fit within it and three to exceed it, so a change to
  // either constant must keep both true.
  const std::string zeros(MAX_ENTRY_BYTES, '\0');
  ziptest::RawEntry body = ziptest::deflated("", zeros);
  // The compressed form is already made, so the large plain content is dropped before the entry is
  // copied three times. The size and checksum are then declared from zeros, as the emptied content
  // can no longer supply them.
  body.content.clear();
  body.declared_size = static_cast<std::int64_t>(zeros.size());
  body.declared_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  std::vector<ziptest::RawEntry> entries{ziptest::deflated("fabric.mod.json", R"({"schemaVersion":1,"id":"big"})")};
  for (const char* name : {"p/A.class", "p/B.class", "p/C.class"}) {
    // Each copy carries its own compressed bytes, so the entries do not overlap and the JAR is
    // refused for its total inflated size instead.
    entries.push_back(body);
    entries.back().name = name;
  }
  const std::string bytes = ziptest::build_zip(entries);
  // Runs of zeros deflate so well that the file stays under 1 MiB, which shows that the refusal
  // depends on what the JAR inflates to and not on its size on disk.
  ASSERT_LT(bytes.size(), std::size_t(1) << 20);
  ziptest::write_file(dir_ / "a_big.jar", bytes);
  jar("b_fine.jar", {{"fabric.mod.json", R"({"schemaVersion":1,"id":"fine","version":"1"})"}});
  auto r = check(LoaderKind::Fabric, "1.20.1");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].mod.errors,
            Strings{"INVALID_JAR: Invalid JAR (not a readable ZIP archive): '" + (dir_ / "a_big.jar").string() +
                    "' inflates to more than the 201326592 bytes one archive may produce"});
  EXPECT_EQ(r[1].mod.id, "fine");
  // Two fit: the same JAR without its third class is judged.
  entries.pop_back();
  // Overwrites the same path, so the JAR still sorts before b_fine.jar and its report is still at
  // index 0.
  ziptest::write_file(dir_ / "a_big.jar", ziptest::build_zip(entries));
  EXPECT_EQ(check(LoaderKind::Fabric, "1.20.1")[0].mod.id, "big");
}

// One mod declares a dependency for each rule, and the other JARs supply the installed side. The
// mod's lists are expected in declaration order, so adding or moving a dep() call means changing
// the tables below, the counts in the dependencies row and the index used for the client check.
TEST_F(ModCheckDependency, DependencyRules) {
  jar("main.jar",
      forge_jar(
          "mainmod", "1.0",
          dep("Minecraft", "*") + dep("clientdep", "*", "type = \"required\"\nside = \"CLIENT\"") +
              dep("java", "[17,)") + dep("twice", "[2,)") + dep("rejected", "[5,)") + dep("unknownver", "[9,)") +
              dep("badrange", "[1,") + dep("soft", "3.0") + dep("nested_lib", "[1,)") +
              dep("provided", "*", "type = \"optional\"") + dep("oldconflict", "[1,2)", "type = \"incompatible\"") +
              dep("newconflict", "[1,2)", "type = \"incompatible\"") +
              dep("anyconflict", "[x", "type = \"incompatible\"") + dep("absent", "*", "type = \"incompatible\"")));
  // Two files offer the same id, and only 2.5 lies in [2,), so t2.jar must be the one named as the
  // provider.
  jar("t1.jar", forge_jar("twice", "1.0"));
  jar("t2.jar", forge_jar("twice", "2.5"));
  // Neither 1.0 nor 2.0 reaches [5,), so the mismatch has to name one of them; 2.0 from r2.jar is
  // expected.
  jar("r1.jar", forge_jar("rejected", "1.0"));
  jar("r2.jar", forge_jar("rejected", "2.0", "", "provides = []\n"));
  // An empty version is reported as "unknown", and the dependency counts as satisfied with a note
  // that its range could not be verified.
  jar("u.jar", forge_jar("unknownver", ""));
  jar("b.jar", forge_jar("badrange", "4.0"));
  // A bare "3.0" is no lower bound in Maven's notation, so the installed 0.1 still satisfies it.
  jar("s.jar", forge_jar("soft", "0.1"));
  jar("o.jar", forge_jar("oldconflict", "3.0"));
  jar("n.jar", forge_jar("newconflict", "1.5"));
  // The range "[x" does not parse. For a conflict that counts as a match, the opposite outcome to
  // badrange, where an unparsed range leaves the dependency satisfied.
  jar("x.jar", forge_jar("anyconflict", "7.0"));
  auto outer = forge_jar("outer", "1.0");
  // The inner JAR is a complete mod JAR stored without compression. Its id counts as installed,
  // and the provider's name shows the path through outer.jar.
  outer.push_back({"META-INF/jarjar/libs/inner.jar", modtest::jar_bytes(forge_jar("nested_lib", "1.2")), true});
  jar("outer.jar", outer);
  // This JAR's own id is pv, so the optional dependency can only be met through its provides list.
  // It is a Fabric JAR in a Forge check and still counts as a provider.
  jar("prov.jar",
      {{"fabric.mod.json", "{\"schemaVersion\":1,\"id\":\"pv\",\"version\":\"2\",\"provides\":[\"provided\"]}"}});

  auto reports = check();
  const ModInfo& m = by_id(reports, "mainmod").mod;
  // The expected outcome of one dependency. For the incompatible list the id only labels failures;
  // the loop there does not compare it.
  struct Expect {
    std::string id;
    DependencyStatus status;
    std::optional<std::string> found;
    std::optional<std::string> note;
  };
  // Ids are matched by exact case: minecraft is a platform id checked elsewhere, while Minecraft
  // is looked up as an ordinary mod and is missing.
  const Expect required[] = {
      {"minecraft", DependencyStatus::NotApplicable, std::nullopt,
       "checked against the selected Minecraft version 1.20.4"},
      {"Minecraft", DependencyStatus::Missing, std::nullopt, std::nullopt},
      {"clientdep", DependencyStatus::NotApplicable, std::nullopt,
       "declared with side = CLIENT, so it is not needed when checking for Dedicated Server"},
      {"java", DependencyStatus::NotApplicable, std::nullopt, "provided by the Java runtime"},
      {"twice", DependencyStatus::Satisfied, "2.5", "provided by t2.jar"},
      {"rejected", DependencyStatus::Mismatch, "2.0", "found in r2.jar, but [5,) is required"},
      {"unknownver", DependencyStatus::Satisfied, "unknown",
       "installed from u.jar but its version is unknown, so the range [9,) could not be verified"},
      {"badrange", DependencyStatus::Satisfied, "4.0",
       "version range could not be parsed (malformed Maven range '[1,': missing closing bracket); installed version "
       "not verified"},
      {"soft", DependencyStatus::Satisfied, "0.1",
       "provided by s.jar ('3.0' is a bare Maven version (soft requirement) which the loader treats as matching any "
       "version)"},
      {"nested_lib", DependencyStatus::Satisfied, "1.2", "provided by outer.jar -> META-INF/jarjar/libs/inner.jar"},
  };
  // Stops here if the counts differ, since the loop indexes both lists together.
  ASSERT_EQ(m.required.size(), std::size(required));
  for (std::size_t i = 0; i < m.required.size(); ++i) {
    EXPECT_EQ(m.required[i].mod_id, required[i].id);
    EXPECT_EQ(m.required[i].status, required[i].status) << required[i].id;
    EXPECT_EQ(m.required[i].found, required[i].found) << required[i].id;
    EXPECT_EQ(m.required[i].note, required[i].note) << required[i].id;
  }
  ASSERT_EQ(m.optional.size(), 1u);
  EXPECT_EQ(m.optional[0].status, DependencyStatus::Satisfied);
  EXPECT_EQ(m.optional[0].note, "provided by prov.jar");
  // For a conflict the statuses read the other way round: Satisfied means that nothing clashes,
  // and Mismatch means that the conflicting mod is installed.
  const Expect incompatible[] = {
      {"oldconflict", DependencyStatus::Satisfied, "3.0", "installed version is outside the conflicting range"},
      {"newconflict", DependencyStatus::Mismatch, "1.5", "conflicting mod installed from n.jar"},
      {"anyconflict", DependencyStatus::Mismatch, "7.0", "conflicting mod installed from x.jar"},
      {"absent", DependencyStatus::Satisfied, std::nullopt, "not installed"},
  };
  ASSERT_EQ(m.incompatible.size(), std::size(incompatible));
  for (std::size_t i = 0; i < m.incompatible.size(); ++i) {
    EXPECT_EQ(m.incompatible[i].status, incompatible[i].status) << incompatible[i].id;
    EXPECT_EQ(m.incompatible[i].found, incompatible[i].found) << incompatible[i].id;
    EXPECT_EQ(m.incompatible[i].note, incompatible[i].note) << incompatible[i].id;
  }
  const ModCheckReport& main = by_id(reports, "mainmod");
  EXPECT_EQ(main.verdict, ReportVerdict::Error);
  // The set also holds a version mismatch and a conflict, but the missing dependency decides the
  // row's status.
  EXPECT_EQ(main.dependencies_row.status, "MISSING DEPENDENCY");
  // The ten required are the built-in minecraft entry and nine dep() calls. clientdep is counted
  // among them even though it is skipped for a server.
  EXPECT_EQ(main.dependencies_row.lines,
            (Strings{"10 required and 1 optional dependencies declared",
                     "Skipped 1 dependencies that only apply to the other side: clientdep"}));
  Strings t = titles(main);
  EXPECT_NE(std::find(t.begin(), t.end(), "Missing required dependency 'Minecraft' (any version)"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "Dependency 'rejected' version 2.0 does not satisfy [5,)"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "Conflicts with installed mod 'newconflict'"), t.end());

  // Checked for the client, the CLIENT-side dependency is required and missing.
  auto client = check(LoaderKind::Forge, "1.20.4", CheckSide::Client);
  // Index 2 is clientdep, after minecraft and Minecraft. No JAR supplies it, so it turns from not
  // applicable to missing once the side matches.
  EXPECT_EQ(by_id(client, "mainmod").mod.required[2].status, DependencyStatus::Missing);
}

TEST_F(ModCheckDependency, DuplicateIdsNameTheOtherFile) {
  jar("a.jar", forge_jar("dup", "1.0"));
  jar("b.jar", forge_jar("dup", "1.1"));
  auto r = check();
  ASSERT_EQ(r.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r[i].verdict, ReportVerdict::Error);
    // Both reports carry the same full list of files; only the finding's last line differs,
    // leaving out the report's own file.
    EXPECT_EQ(r[i].duplicate_files, (Strings{"a.jar", "b.jar"}));
    auto it = std::find_if(r[i].findings.begin(), r[i].findings.end(),
                           [](const ModFinding& f) { return f.kind == FindingKind::DuplicateModId; });
    ASSERT_NE(it, r[i].findings.end());
    EXPECT_EQ(it->title, "Duplicate mod ID 'dup' in 2 files");
    EXPECT_EQ(it->lines.back(), std::string("Also found in: ") + (i == 0 ? "b.jar" : "a.jar"));
  }
}

// The dependency "lib" as each metadata writes a list of versions: a Fabric
// key holding an array, or a Quilt entry whose versions are under "any" or
// "all".
struct ListCase {
  const char* how;         // fabric:<key>, quilt-any:<list>, quilt-all:<list>
  const char* predicates;  // a JSON array of predicate texts
  const char* installed;   // the version of lib.jar
  DependencyStatus status;
  const char* note;  // the note the check writes
};

// Splits how at its first colon, so "quilt-any:breaks" gives the kind quilt-any and the key
// breaks. A kind other than fabric or quilt-all is written as an "any" list.
std::string list_metadata(const std::string& how, const std::string& predicates) {
  const std::string kind = how.substr(0, how.find(':')), key = how.substr(how.find(':') + 1);
  if (kind == "fabric")
    return R"({"schemaVersion":1,"id":"a","version":"1","depends":{"minecraft":"*"},")" + key + R"(":{"lib":)" +
           predicates + "}}";
  const std::string versions = kind == "quilt-all" ? R"({"all":)" + predicates + "}" : R"({"any":)" + predicates + "}";
  return R"({"schema_version":1,"quilt_loader":{"id":"a","version":"1","depends":["minecraft"],")" + key +
         R"(":[{"id":"lib","versions":)" + versions + "}]}}";
}

// Searches all three lists because the metadata key decides where the entry ends up. The pointer
// refers into m and is null when lib is in none of them.
const ModDependency* only_lib_dependency(const ModInfo& m) {
  for (const auto* list : {&m.required, &m.optional, &m.incompatible})
    for (const auto& d : *list)
      if (d.mod_id == "lib") return &d;
  return nullptr;
}

TEST_F(ModCheckDependency, VersionListsAreAlternatives) {
  using S = DependencyStatus;
  // Alternatives are joined with " || " in notes, and members that must all hold with a space. A
  // member that does not parse still appears in that text, as in "abc || >=2.0".
  const char* outside_or = "found in lib.jar, but <1.0 || >=2.0 is required";
  const ListCase cases[] = {
      // Any one member holding satisfies a dependency and makes a conflict.
      {"fabric:depends", R"(["<1.0", ">=2.0"])", "0.5", S::Satisfied, "provided by lib.jar"},
      {"fabric:depends", R"(["<1.0", ">=2.0"])", "1.5", S::Mismatch, outside_or},
      {"fabric:depends", R"(["<1.0", ">=2.0"])", "2.5", S::Satisfied, "provided by lib.jar"},
      {"fabric:recommends", R"(["<1.0", ">=2.0"])", "1.5", S::Mismatch, outside_or},
      {"fabric:recommends", R"(["<1.0", ">=2.0"])", "2.5", S::Satisfied, "provided by lib.jar"},
      {"fabric:suggests", R"(["<1.0", ">=2.0"])", "0.5", S::Satisfied, "provided by lib.jar"},
      {"fabric:suggests", R"(["<1.0", ">=2.0"])", "1.5", S::Mismatch, outside_or},
      {"fabric:depends", R"(["0.4.x", "0.5.x"])", "0.6.0", S::Mismatch,
       "found in lib.jar, but 0.4.x || 0.5.x is required"},
      {"fabric:breaks", R"(["<1.0", ">=2.0"])", "0.5", S::Mismatch, "conflicting mod installed from lib.jar"},
      {"fabric:breaks", R"(["<1.0", ">=2.0"])", "1.5", S::Satisfied,
       "installed version is outside the conflicting range"},
      {"fabric:breaks", R"(["<1.0", ">=2.0"])", "2.5", S::Mismatch, "conflicting mod installed from lib.jar"},
      {"fabric:conflicts", R"(["<1.0", ">=2.0"])", "1.5", S::Satisfied,
       "installed version is outside the conflicting range"},
      {"fabric:conflicts", R"(["<1.0", ">=2.0"])", "2.5", S::Mismatch, "conflicting mod installed from lib.jar"},
      {"quilt-any:depends", R"(["<1.0", ">=2.0"])", "0.5", S::Satisfied, "provided by lib.jar"},
      {"quilt-any:depends", R"(["<1.0", ">=2.0"])", "1.5", S::Mismatch, outside_or},
      {"quilt-any:breaks", R"(["<1.0", ">=2.0"])", "1.5", S::Satisfied,
       "installed version is outside the conflicting range"},
      {"quilt-any:breaks", R"(["<1.0", ">=2.0"])", "2.5", S::Mismatch, "conflicting mod installed from lib.jar"},
      // Under "all" every member must hold.
      {"quilt-all:depends", R"([">=1.0", "<2.0"])", "0.5", S::Mismatch, "found in lib.jar, but >=1.0 <2.0 is required"},
      {"quilt-all:depends", R"([">=1.0", "<2.0"])", "1.5", S::Satisfied, "provided by lib.jar"},
      {"quilt-all:depends", R"([">=1.0", "<2.0"])", "2.5", S::Mismatch, "found in lib.jar, but >=1.0 <2.0 is required"},
      {"quilt-all:breaks", R"([">=1.0", "<2.0"])", "1.5", S::Mismatch, "conflicting mod installed from lib.jar"},
      {"quilt-all:breaks", R"([">=1.0", "<2.0"])", "2.5", S::Satisfied,
       "installed version is outside the conflicting range"},
      {"quilt-all:depends", R"(["*", "<2.0"])", "2.5", S::Mismatch, "found in lib.jar, but * <2.0 is required"},
      // A member that does not parse is left out; the others still decide.
      {"fabric:depends", R"(["abc", ">=2.0"])", "1.5", S::Mismatch, "found in lib.jar, but abc || >=2.0 is required"},
      {"fabric:depends", R"(["abc", ">=2.0"])", "2.5", S::Satisfied, "provided by lib.jar"},
      {"fabric:breaks", R"(["abc", ">=2.0"])", "1.5", S::Satisfied,
       "installed version is outside the conflicting range"},
      {"quilt-all:depends", R"(["abc", "<2.0"])", "2.5", S::Mismatch, "found in lib.jar, but abc <2.0 is required"},
      // Nothing parses: a dependency is taken as met, a conflict as matching.
      {"fabric:depends", R"(["abc", "<abc"])", "1.5", S::Satisfied,
       "version range could not be parsed ('abc' does not look like a version); installed version not verified"},
      {"fabric:breaks", R"(["abc"])", "1.5", S::Mismatch, "conflicting mod installed from lib.jar"},
  };
  for (const ListCase& c : cases) {
    const std::string label = std::string(c.how) + " " + c.predicates + " with " + c.installed;
    const bool quilt = std::string_view(c.how).starts_with("quilt");
    // The distance from the start of the array is the row's index, which works only because c is a
    // reference to the element itself. Each row gets its own folder (case0, case1, ...), so the
    // lib.jar of one row cannot provide for another.
    fs::path set = dir_ / ("case" + std::to_string(&c - cases));
    modtest::write_jar(set / "a.jar",
                       {{quilt ? "quilt.mod.json" : "fabric.mod.json", list_metadata(c.how, c.predicates)}});
    // The provider is a Fabric JAR for Quilt rows too, so only the metadata of a.jar varies in
    // form.
    modtest::write_jar(set / "lib.jar",
                       {{"fabric.mod.json", std::string(R"({"schemaVersion":1,"id":"lib","version":")") + c.installed +
                                                R"(","depends":{"minecraft":"*"}})"}});
    auto reports = check_mod_jars({set}, "1.20.1", quilt ? LoaderKind::Quilt : LoaderKind::Fabric,
                                  CheckSide::DedicatedServer);
    const ModCheckReport& a = by_id(reports, "a");
    const ModDependency* d = only_lib_dependency(a.mod);
    // Stops the test on a null pointer, which the lines below would dereference.
    ASSERT_TRUE(d) << label;
    EXPECT_EQ(d->status, c.status) << label;
    EXPECT_EQ(d->note.value_or("<none>"), c.note) << label;
    EXPECT_EQ(d->found.value_or("<none>"), c.installed) << label;
    // A list whose installed version lies outside every member is no error.
    if (std::string_view(c.note) == "installed version is outside the conflicting range") {
      EXPECT_NE(a.verdict, ReportVerdict::Error) << label;
    }
  }
}

TEST(ModCheckIndex, EmptyIdsContributeNothing) {
  ModInfo blank = new_mod_info("x.jar");
  blank.provides = {"p"};
  // The same nested entry is given to both mods, so an entry taken from the mod without an id
  // would make two providers for n instead of one.
  blank.nested = {{"n", "1", "META-INF/jarjar/n.jar"}};
  ModInfo real = new_mod_info("y.jar");
  real.id = "r";
  real.version = "2";
  real.nested = {{"n", "1", "META-INF/jarjar/n.jar"}};
  ProviderIndex index = build_provider_index({blank, real});
  // The two keys are r, the real mod's own id, and n, its nested JAR. The blank mod's p would be a
  // third.
  EXPECT_EQ(index.size(), 2u);
  ASSERT_EQ(index.at("n").size(), 1u);
  EXPECT_EQ(index.at("n")[0].source, "y.jar -> META-INF/jarjar/n.jar");
  EXPECT_TRUE(index.at("n")[0].indirect);
  EXPECT_FALSE(index.at("r")[0].indirect);
  for (std::string_view p : {"minecraft", "java", "fml", "forge", "neoforge", "fabricloader", "fabric-loader",
                             "quilt_loader", "quilt-loader", "mixinextras"})
    EXPECT_TRUE(is_platform_dependency(p)) << p;
  // Near misses show that the match is exact: another letter case, a trailing space, a shorter
  // name and an empty string are not platform ids.
  for (std::string_view p : {"Forge", "minecraft ", "fabric", ""}) EXPECT_FALSE(is_platform_dependency(p)) << p;
}

}  // namespace
}  // namespace modcheck
