/*
 * Runs the mods.toml reader on TOML text held in the tests and compares the mods, dependencies,
 * notes and warnings it returns. Two helpers split the work: read_ok expects a usable result,
 * read_error expects a rejection and returns its message. Some findings belong to the file as a
 * whole, such as the loader, the declared side and the notes, while others belong to one mod, such
 * as its requirements and warnings. Several cases show facts crossing that line, for example a
 * dependency that decides the loader of the file.
 */
#include "modcheck/mods_toml.hpp"

#include <gtest/gtest.h>

namespace modcheck {
namespace {

const std::string kFile = "META-INF/mods.toml";

// The neo flag chooses both the file name and the argument given to the reader, so the two agree.
ModMetadata read_ok(const std::string& text, std::optional<std::string> impl = std::nullopt, bool neo = false) {
  auto r = read_mods_toml(text, impl, neo ? "META-INF/neoforge.mods.toml" : kFile, neo);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::move(*r) : ModMetadata{};
}

// Returns "" when the text is unexpectedly accepted, so the caller's comparison fails as well.
std::string read_error(const std::string& text) {
  auto r = read_mods_toml(text, std::nullopt, kFile, false);
  EXPECT_FALSE(r) << text;
  return r ? "" : r.error().display();
}

// Supplying modLoader avoids the warning about its absence, and loaderVersion is the loader
// requirement a mod gets when it has no usable loader dependency of its own.
const std::string kHead = "modLoader = \"javafml\"\nloaderVersion = \"[46,)\"\n";

TEST(ModCheckModsToml, FilesFromWhichNoModCanBeBuilt) {
  // The order of the checks shows here: a bad "dependencies" value alone is reported as a missing
  // [[mods]], and only once a mod exists is its own error given. An empty array is told apart from
  // a missing or wrongly typed one. A blank modId counts as none.
  const std::pair<std::string, std::string> cases[] = {
      {" \n\t ", "file is empty"},
      {"modLoader = \"javafml\"\n", "missing [[mods]] array"},
      {"dependencies = \"x\"\n", "missing [[mods]] array"},
      {"mods = []\n", "[[mods]] array is empty"},
      {"mods = 3\n", "missing [[mods]] array"},
      {"dependencies = \"x\"\n[[mods]]\nmodId = \"ab\"\n", "[dependencies] must be a table"},
      {"[[mods]]\nmodId = \"ab\"\n[dependencies]\nexamplemod = \"x\"\n",
       "dependencies.examplemod must be an array of tables"},
      {"mods = [1]\n", "[[mods]] entry is not a table"},
      {"[[mods]]\nmodId = \"  \"\n", "[[mods]] entry has no modId"},
      {"[[mods]]\nversion = \"1\"\n", "[[mods]] entry has no modId"},
      {"[[mods]]\nmodId = \"ab\"\n[dependencies]\nab = [1]\n", "dependency of 'ab' is not a table"},
      {"[[mods]]\nmodId = \"ab\"\n[[dependencies.ab]]\nversionRange = \"[1,)\"\n", "dependency of 'ab' has no modId"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(read_error(text), "Invalid metadata in META-INF/mods.toml: " + message) << text;
  // A syntax error carries the TOML reader's own description.
  std::string syntax = read_error("[[mods]\nmodId=");
  EXPECT_TRUE(syntax.starts_with("Invalid metadata in META-INF/mods.toml: ")) << syntax;
  // The parser's wording is left open; the text only has to be longer than the prefix.
  EXPECT_GT(syntax.size(), std::string("Invalid metadata in META-INF/mods.toml: ").size());
}

TEST(ModCheckModsToml, ModsWithVersionsNamesAndIdRule) {
  // The three ids probe the naming rule: "A" has a capital, "ab" is accepted, and 65 lowercase
  // letters use only permitted characters, so their length alone breaks it. Breaking the rule
  // costs a warning, not the mod. The first version is trimmed before the placeholder is resolved,
  // giving "1.2.3".
  ModMetadata m = read_ok(kHead +
                              "[[mods]]\nmodId = \"A\"\nversion = \" ${file.jarVersion} \"\ndisplayName = \"Big A\"\n"
                              "[[mods]]\nmodId = \"ab\"\n"
                              "[[mods]]\nmodId = \"" +
                              std::string(65, 'a') + "\"\nversion = \"2.0\"\n",
                          "1.2.3");
  ASSERT_EQ(m.mods.size(), 3u);
  EXPECT_EQ(m.loader, LoaderKind::Forge);
  EXPECT_EQ(m.mods[0].name, "Big A");
  EXPECT_EQ(m.mods[0].version, "1.2.3");
  EXPECT_EQ(m.mods[0].loader_requirement, "[46,)");
  EXPECT_EQ(m.mods[0].metadata_file, kFile);
  const std::string rule = "' does not follow Forge's naming rules (lowercase letters, digits and underscores)";
  EXPECT_EQ(m.mods[0].warnings, std::vector<std::string>{"Mod ID 'A" + rule});
  // Without a displayName the id serves as the name.
  EXPECT_EQ(m.mods[1].name, "ab");
  EXPECT_EQ(m.mods[1].version, "unknown");
  EXPECT_EQ(m.mods[1].warnings, std::vector<std::string>{"No version declared in metadata"});
  EXPECT_EQ(m.mods[2].warnings, std::vector<std::string>{"Mod ID '" + std::string(65, 'a') + rule});
  EXPECT_FALSE(m.side_reason);
}

TEST(ModCheckModsToml, DependencyKindsSidesAndWarnings) {
  // "type" is matched in any letter case and outranks "mandatory": "opt" is optional although it
  // says mandatory = true. Without a type, "mandatory" decides, as for "old". With neither, as for
  // "bare", the dependency is required and a warning says so.
  ModMetadata m = read_ok(kHead + R"T([[mods]]
modId = "examplemod"
version = "1.0"
[[dependencies.examplemod]]
modId = "req"
type = "REQUIRED"
side = "client"
[[dependencies.examplemod]]
modId = "weird"
type = "weird"
versionRange = "[1,2"
side = "server-only"
[[dependencies.examplemod]]
modId = "opt"
type = "optional"
mandatory = true
side = "both"
[[dependencies.examplemod]]
modId = "disc"
type = "discouraged"
[[dependencies.examplemod]]
modId = "inc"
type = "incompatible"
side = "SERVER"
[[dependencies.examplemod]]
modId = "old"
mandatory = false
[[dependencies.examplemod]]
modId = "bare"
)T");
  ASSERT_EQ(m.mods.size(), 1u);
  const ModInfo& mod = m.mods[0];
  ASSERT_EQ(mod.required.size(), 3u);
  EXPECT_EQ(mod.required[0].mod_id, "req");
  EXPECT_EQ(mod.required[0].side, ModSide::ClientOnly);
  EXPECT_TRUE(mod.required[0].mandatory);
  EXPECT_EQ(mod.required[1].mod_id, "weird");
  // The malformed range is kept as written; only a warning marks it.
  EXPECT_EQ(mod.required[1].requirement, "[1,2");
  // An unknown side leaves the field empty, and so does "both" below, but only the unknown one is
  // warned about.
  EXPECT_FALSE(mod.required[1].side);
  EXPECT_EQ(mod.required[2].mod_id, "bare");
  ASSERT_EQ(mod.optional.size(), 3u);
  EXPECT_EQ(mod.optional[0].mod_id, "opt");
  EXPECT_FALSE(mod.optional[0].side);
  EXPECT_EQ(mod.optional[1].note, "discouraged (NeoForge type = \"discouraged\")");
  EXPECT_EQ(mod.optional[2].mod_id, "old");
  ASSERT_EQ(mod.incompatible.size(), 1u);
  EXPECT_EQ(mod.incompatible[0].side, ModSide::ServerOnly);
  // Reading only records what is declared, so no dependency has been compared with installed mods
  // yet.
  for (const auto* list : {&mod.required, &mod.optional, &mod.incompatible})
    for (const auto& d : *list) EXPECT_EQ(d.status, DependencyStatus::Unchecked);
  // For one dependency the order is type, side, range. The side is quoted in capitals although the
  // file has "server-only", because it is converted before being matched.
  EXPECT_EQ(mod.warnings, (std::vector<std::string>{
                              "Dependency 'weird' has unknown type 'weird', treating as required",
                              "Dependency 'weird' has unknown side 'SERVER-ONLY'",
                              "Dependency 'weird': malformed Maven range '[1,2': missing closing bracket",
                              "Dependency 'bare' declares neither 'mandatory' nor 'type'; the loader treats it as "
                              "required",
                          }));
}

// The first side declaration across the file wins; later ones are notes.
TEST(ModCheckModsToml, SideDeclarationsAndDisplayTest) {
  // The T in the raw string delimiter is needed: a range such as "[1.20,1.21)" contains a
  // parenthesis followed by a quote, which would end a plain raw string early.
  ModMetadata m = read_ok(kHead + R"T([[mods]]
modId = "first"
version = "1"
clientSideOnly = true
displayTest = "IGNORE_SERVER_VERSION"
[[dependencies.first]]
modId = "minecraft"
mandatory = true
versionRange = "[1.20,1.21)"
side = "SERVER"
[[mods]]
modId = "second"
version = "1"
displayTest = "none"
[[mods]]
modId = "third"
version = "1"
displayTest = "NONE"
[[dependencies.third]]
modId = "minecraft"
mandatory = true
versionRange = " "
)T");
  EXPECT_EQ(m.declared_side, ModSide::ClientOnly);
  EXPECT_EQ(m.side_reason, "mods.toml declares clientSideOnly = true");
  // clientSideOnly has already set the side when the Minecraft dependency says SERVER, so the
  // latter becomes a note and the declared side stays ClientOnly.
  EXPECT_EQ(m.notes, (std::vector<std::string>{
                         "Conflicting declaration ignored: mods.toml marks the Minecraft dependency with side = "
                         "\"SERVER\"",
                         "displayTest = \"NONE\": the mod performs its own server compatibility check"}));
  EXPECT_EQ(m.mods[0].minecraft_requirements, std::vector<std::string>{"[1.20,1.21)"});
  // displayTest values are case-sensitive: "none" is unknown, while "NONE" in the third mod is
  // recognised and yields a note.
  EXPECT_EQ(m.mods[1].warnings, std::vector<std::string>{"Unknown displayTest value 'none'"});
  // A blank range adds no requirement, not even an empty text, and is reported as missing.
  EXPECT_TRUE(m.mods[2].minecraft_requirements.empty());
  EXPECT_EQ(m.mods[2].warnings, std::vector<std::string>{"Minecraft dependency has no versionRange"});

  ModMetadata server = read_ok(kHead + R"T([[mods]]
modId = "srv"
version = "1"
[[dependencies.srv]]
modId = "minecraft"
mandatory = true
versionRange = "[1.20,)"
side = "SERVER"
)T");
  // With no earlier declaration to compete with, the side of the Minecraft dependency decides for
  // the whole file.
  EXPECT_EQ(server.declared_side, ModSide::ServerOnly);
  EXPECT_TRUE(server.notes.empty());
}

TEST(ModCheckModsToml, LoaderRequirementAndNeoForge) {
  ModMetadata forge = read_ok(kHead + R"T([[mods]]
modId = "a"
version = "1"
[[dependencies.a]]
modId = "forge"
mandatory = true
versionRange = "[47,)"
[[mods]]
modId = "b"
version = "1"
[[dependencies.b]]
modId = "forge"
mandatory = true
versionRange = " "
)T");
  EXPECT_EQ(forge.loader, LoaderKind::Forge);
  // A mod's own loader dependency replaces the file-wide "[46,)"; the blank range of the second
  // mod does not, so it keeps the file's value.
  EXPECT_EQ(forge.mods[0].loader_requirement, "[47,)");
  EXPECT_EQ(forge.mods[1].loader_requirement, "[46,)");

  // "neoforge" under a key no mod declares still makes the file NeoForge.
  ModMetadata neo = read_ok(
      "[[mods]]\nmodId = \"ab\"\nversion = \"1\"\n[dependencies]\nother = { modId = "
      "\"neoforge\", type = \"required\" }\n");
  EXPECT_EQ(neo.loader, LoaderKind::NeoForge);
  EXPECT_EQ(neo.mods[0].loader, LoaderKind::NeoForge);
  EXPECT_EQ(neo.mods[0].warnings,
            (std::vector<std::string>{"mods.toml has no modLoader field",
                                      "[[dependencies.other]] refers to a mod ID that is not declared in [[mods]]; "
                                      "these dependencies are ignored by the loader"}));
  // The dependency decides the loader but is attached to no mod, since its key "other" matches
  // none.
  EXPECT_TRUE(neo.mods[0].required.empty());
  // The flag alone is enough, without any "neoforge" dependency in the text.
  EXPECT_EQ(read_ok(kHead + "[[mods]]\nmodId = \"ab\"\nversion = \"1\"\n", std::nullopt, true).loader,
            LoaderKind::NeoForge);
}

TEST(ModCheckModsToml, SingleDependencyTableAndUndeclaredKeysOnFirstMod) {
  // The single-bracket [dependencies.examplemod] is one table, not an array of tables, and is read
  // as a list of one.
  ModMetadata m = read_ok(
      "modLoader = \"kotlinforforge\"\n[[mods]]\nmodId = \"examplemod\"\nversion = \"1\"\n"
      "[[mods]]\nmodId = \"second\"\nversion = \"1\"\n"
      "[dependencies.examplemod]\nmodId = \"jei\"\nmandatory = true\n"
      "[[dependencies.other]]\nmodId = \"x\"\n[[dependencies.another]]\nmodId = \"y\"\n");
  ASSERT_EQ(m.mods[0].required.size(), 1u);
  EXPECT_EQ(m.mods[0].required[0].mod_id, "jei");
  const std::string tail =
      "]] refers to a mod ID that is not declared in [[mods]]; these dependencies are ignored by the loader";
  // Undeclared keys belong to no mod, so their warnings go to the first one, in key order:
  // "another" before "other", the reverse of the text.
  EXPECT_EQ(m.mods[0].warnings,
            (std::vector<std::string>{"[[dependencies.another" + tail, "[[dependencies.other" + tail}));
  EXPECT_TRUE(m.mods[1].warnings.empty());
  // "kotlinforforge" is a language loader the reader knows, so it leaves no note, whereas "mylang"
  // below does.
  EXPECT_TRUE(m.notes.empty());
  EXPECT_EQ(read_ok("modLoader = \"mylang\"\n[[mods]]\nmodId = \"ab\"\nversion = \"1\"\n").notes,
            std::vector<std::string>{"Uses custom language loader 'mylang'"});
}

}  // namespace
}  // namespace modcheck
