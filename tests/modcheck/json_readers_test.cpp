/*
 * Feeds JSON text straight to the Fabric and Quilt metadata readers and compares the resulting
 * ModMetadata, with no jar involved. Each reader takes the text and an optional implementation
 * version, which stands in for a version placeholder. Problems fall into two classes that the
 * tests keep apart: some reject the whole file with one error, others leave a usable mod and add a
 * line to its warnings. Warnings are compared as whole lists, so their order and the absence of
 * extra ones are part of what is pinned down.
 */
#include <gtest/gtest.h>

#include "modcheck/fabric_mod_json.hpp"
#include "modcheck/quilt_mod_json.hpp"

namespace modcheck {
namespace {

using Strings = std::vector<std::string>;

// Reports a failed read as a test failure and returns an empty ModMetadata instead of
// dereferencing the error.
ModMetadata fabric(const std::string& text, std::optional<std::string> impl = std::nullopt) {
  auto r = read_fabric_mod_json(text, impl);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::move(*r) : ModMetadata{};
}
// The Quilt counterpart of fabric(), with the same handling of a failed read.
ModMetadata quilt(const std::string& text, std::optional<std::string> impl = std::nullopt) {
  auto r = read_quilt_mod_json(text, impl);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::move(*r) : ModMetadata{};
}

TEST(ModCheckFabricModJson, Errors) {
  // These problems are fatal. A blank or non-string id counts as missing, and a dependency section
  // that is present must be an object: null is not treated as absent. The last case shows that one
  // bad value in "suggests" rejects the file even though "depends" is fine.
  const std::pair<std::string, std::string> cases[] = {
      {" \n ", "file is empty"},
      {"[1]", "root is not a JSON object"},
      {"{}", "missing \"id\""},
      {"{\"id\":\"  \"}", "missing \"id\""},
      {"{\"id\":7}", "missing \"id\""},
      {"{\"id\":\"a\",\"depends\":[]}", "\"depends\" must be an object"},
      {"{\"id\":\"a\",\"conflicts\":null}", "\"conflicts\" must be an object"},
      {"{\"id\":\"a\",\"depends\":{\"b\":\"*\"},\"suggests\":{\"x\":3}}",
       "\"suggests\".\"x\" must be a string or array of strings"},
  };
  for (const auto& [text, message] : cases) {
    auto r = read_fabric_mod_json(text, std::nullopt);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display(), "Invalid metadata in fabric.mod.json: " + message);
  }
  auto syntax = read_fabric_mod_json("{\"id\": }", std::nullopt);
  ASSERT_FALSE(syntax);
  // Only the position is matched, because the rest of the wording belongs to the JSON parser.
  EXPECT_NE(syntax.error().display().find(" at line 1 column "), std::string::npos);
}

TEST(ModCheckFabricModJson, OnlyAnIdAndScalarWarnings) {
  ModMetadata m = fabric("{\"id\":\"solo\"}");
  ASSERT_EQ(m.mods.size(), 1u);
  const ModInfo& mod = m.mods[0];
  // With no name given, the id is used in its place.
  EXPECT_EQ(mod.name, "solo");
  EXPECT_EQ(mod.version, "unknown");
  EXPECT_EQ(mod.loader, LoaderKind::Fabric);
  EXPECT_EQ(mod.metadata_file, "fabric.mod.json");
  EXPECT_EQ(mod.warnings,
            (Strings{"fabric.mod.json has no schemaVersion (legacy format)", "No version declared in metadata"}));
  // An empty side_reason is how the reader says that no side was declared.
  EXPECT_FALSE(m.side_reason);
  EXPECT_TRUE(m.entrypoints.empty() && m.jars.empty() && mod.required.empty());

  struct Case {
    std::string members;
    Strings warnings;
    std::string version = "1.0";
  };
  // The schema version is judged by its spelling, so 1.0 and "1" both draw a warning, quoted as
  // written. Environment values are case-sensitive. A wrongly typed "entrypoints" or "provides"
  // warns instead of failing as "depends" does, and a wrongly typed "jars" is passed over
  // silently.
  const Case cases[] = {
      {"\"schemaVersion\":1", {}},
      {"\"schemaVersion\":1.0", {"Unexpected schemaVersion 1.0"}},
      {"\"schemaVersion\":\"1\"", {"Unexpected schemaVersion \"1\""}},
      {"\"schemaVersion\":1,\"environment\":\"Client\"", {"Unknown environment value \"Client\""}},
      {"\"schemaVersion\":1,\"environment\":[\"client\"]", {"\"environment\" should be a string, found [\"client\"]"}},
      {"\"schemaVersion\":1,\"entrypoints\":[]", {"\"entrypoints\" should be an object"}},
      {"\"schemaVersion\":1,\"provides\":{}", {"\"provides\" should be an array"}},
      {"\"schemaVersion\":1,\"jars\":3", {}},
  };
  for (const auto& c : cases) {
    ModMetadata x = fabric("{\"id\":\"a\",\"version\":\"1.0\"," + c.members + "}");
    EXPECT_EQ(x.mods[0].warnings, c.warnings) << c.members;
    EXPECT_FALSE(x.side_reason) << c.members;
  }
  // A number is still usable as a version: its text is kept and a warning is added.
  ModMetadata numeric = fabric("{\"id\":\"a\",\"schemaVersion\":1,\"version\":3}");
  EXPECT_EQ(numeric.mods[0].version, "3");
  EXPECT_EQ(numeric.mods[0].warnings, Strings{"\"version\" should be a string, found 3"});
  // Here the declared version is trimmed, unlike in resolve_version_placeholder, which returns a
  // plain version with its spaces.
  EXPECT_EQ(fabric("{\"id\":\"a\",\"schemaVersion\":1,\"version\":\" 2.1 \"}").mods[0].version, "2.1");
  EXPECT_EQ(fabric("{\"id\":\"a\",\"schemaVersion\":1,\"version\":\"${file.jarVersion}\"}", "4.5").mods[0].version,
            "4.5");
}

TEST(ModCheckFabricModJson, EnvironmentSpellings) {
  // An empty string declares no side and is distinct from "*", which explicitly declares both.
  const std::pair<std::string, std::optional<ModSide>> cases[] = {
      {"client", ModSide::ClientOnly}, {"server", ModSide::ServerOnly}, {"*", ModSide::Both}, {"", std::nullopt}};
  for (const auto& [env, side] : cases) {
    ModMetadata m = fabric("{\"id\":\"a\",\"schemaVersion\":1,\"version\":\"1\",\"environment\":\"" + env + "\"}");
    EXPECT_EQ(m.side_reason.has_value(), side.has_value()) << env;
    // declared_side is compared only when a side was declared; otherwise the empty side_reason is
    // the whole expectation.
    if (side) {
      EXPECT_EQ(m.declared_side, *side) << env;
    }
  }
  EXPECT_EQ(fabric("{\"id\":\"a\",\"environment\":\"*\"}").side_reason,
            "fabric.mod.json explicitly declares \"environment\": \"*\" (both sides)");
}

TEST(ModCheckFabricModJson, ListsAndDependencies) {
  // The first "depends" holds a list with a number in it, a member the second one lacks. The
  // reader must see only the last value of the repeated key, otherwise a fifth dependency or an
  // error would appear.
  ModMetadata m = fabric(R"({"schemaVersion":1,"id":"a","version":"1","name":"",
    "entrypoints":{"main":["x"],"client":["y"]},
    "provides":["p1",3,"p2"],
    "jars":[{"file":"META-INF/jars/lib.jar"},"plain.jar",{"file":3}],
    "depends":{"minecraft":["1.20.x","1.21.x"],"fabricloader":">=0.15","foo":">=abc","empty":[],"name":["a",1,"b"]},
    "suggests":{"fabricloader":">=0.16"},
    "recommends":{"rec":"*"},
    "breaks":{"bad":">=abc"},
    "conflicts":{"soft":"<2"},
    "depends":{"minecraft":["1.20.x","1.21.x"],"fabricloader":">=0.15","foo":">=abc","empty":[]}})");
  const ModInfo& mod = m.mods[0];
  // An empty name is kept; only a missing one falls back to the id.
  EXPECT_EQ(mod.name, "");
  // Entrypoint names come out in key order, so "client" precedes "main" although the text has them
  // the other way round.
  EXPECT_EQ(m.entrypoints, (Strings{"client", "main"}));
  // The number between the two strings is dropped without a warning.
  EXPECT_EQ(mod.provides, (Strings{"p1", "p2"}));
  // Only objects with a string "file" count, so the bare "plain.jar" and the numeric one are
  // ignored.
  EXPECT_EQ(m.jars, Strings{"META-INF/jars/lib.jar"});
  // The repeated "depends" key keeps its last value; members in key order.
  ASSERT_EQ(mod.required.size(), 4u);
  EXPECT_EQ(mod.required[0].mod_id, "empty");
  // An empty list of versions places no restriction and becomes "*".
  EXPECT_EQ(mod.required[0].requirement, "*");
  EXPECT_EQ(mod.required[1].mod_id, "fabricloader");
  EXPECT_EQ(mod.required[1].requirement, ">=0.15");
  EXPECT_EQ(mod.required[2].mod_id, "foo");
  EXPECT_EQ(mod.required[2].requirement, ">=abc");
  EXPECT_EQ(mod.required[3].mod_id, "minecraft");
  // A Fabric version list holds alternatives, hence the "||" in the joined text.
  EXPECT_EQ(mod.required[3].requirement, "1.20.x || 1.21.x");
  EXPECT_FALSE(mod.required[3].note);
  // The game's alternatives are also kept as separate texts, not as the joined form above.
  EXPECT_EQ(mod.minecraft_requirements, (Strings{"1.20.x", "1.21.x"}));
  EXPECT_EQ(mod.loader_requirement, ">=0.16");  // suggests comes after depends
  // Recommendations precede suggestions although the text has them in the opposite order, so the
  // sections are read in a fixed order.
  ASSERT_EQ(mod.optional.size(), 2u);
  EXPECT_EQ(mod.optional[0].note, "recommended");
  EXPECT_EQ(mod.optional[1].note, "suggested");
  EXPECT_FALSE(mod.optional[1].mandatory);
  ASSERT_EQ(mod.incompatible.size(), 2u);
  EXPECT_EQ(mod.incompatible[0].note, "breaks");
  EXPECT_EQ(mod.incompatible[1].note, "conflicts (soft)");
  // "bad" under "breaks" has the same malformed version as "foo" but draws no warning: in the
  // Fabric reader the "breaks" entry here is left unreported.
  EXPECT_EQ(mod.warnings, Strings{"Dependency 'foo': '>=abc' does not look like a version"});
}

TEST(ModCheckQuiltModJson, Errors) {
  // Section types differ from Fabric's: "depends" and "breaks" must be arrays whose entries are
  // strings or objects with an id. The last message quotes the id in full, "g:b", with its group
  // still attached.
  const std::pair<std::string, std::string> cases[] = {
      {"\r\n", "file is empty"},
      {"[]", "root is not a JSON object"},
      {"{\"quilt_loader\":[]}", "missing \"quilt_loader\" object"},
      {"{\"quilt_loader\":{\"id\":\" \"}}", "missing \"quilt_loader.id\""},
      {"{\"quilt_loader\":{\"id\":\"a\",\"depends\":[3]}}", "entry in \"depends\" must be a string or object"},
      {"{\"quilt_loader\":{\"id\":\"a\",\"depends\":[{\"versions\":\"*\"}]}}", "entry in \"depends\" has no \"id\""},
      {"{\"quilt_loader\":{\"id\":\"a\",\"breaks\":{}}}", "\"quilt_loader.breaks\" must be an array"},
      {"{\"quilt_loader\":{\"id\":\"a\",\"depends\":[{\"id\":\"g:b\",\"versions\":2}]}}",
       "\"depends\".\"g:b\".versions has an invalid type"},
  };
  for (const auto& [text, message] : cases) {
    auto r = read_quilt_mod_json(text, std::nullopt);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display(), "Invalid metadata in quilt.mod.json: " + message);
  }
}

TEST(ModCheckQuiltModJson, ModSideAndLists) {
  ModMetadata bare = quilt("{\"quilt_loader\":{\"id\":\" q \"}}");
  // A blank id is rejected, but one with surrounding spaces is accepted and kept exactly as
  // written, and the name copies it.
  EXPECT_EQ(bare.mods[0].id, " q ");
  EXPECT_EQ(bare.mods[0].name, " q ");
  EXPECT_EQ(bare.mods[0].loader, LoaderKind::Quilt);
  // The version warning comes before the schema one, the reverse of the Fabric reader's order.
  EXPECT_EQ(bare.mods[0].warnings,
            (Strings{"No version declared in metadata", "quilt.mod.json has no schema_version"}));

  const std::pair<std::string, Strings> schema[] = {
      {"1", {}}, {"1.0", {"Unexpected schema_version 1.0"}}, {"\"1\"", {"Unexpected schema_version \"1\""}}};
  for (const auto& [value, warnings] : schema)
    EXPECT_EQ(
        quilt("{\"schema_version\":" + value + ",\"quilt_loader\":{\"id\":\"a\",\"version\":\"1\"}}").mods[0].warnings,
        warnings);

  // The side is read from minecraft.environment, where "CLIENT" fails the case-sensitive match;
  // the valid "client" inside quilt_loader has no effect, so no side is set. The name sits under
  // "metadata". "provides" accepts strings and objects with an id, while "jars" keeps only the
  // string.
  ModMetadata env = quilt(R"({"schema_version":1,"minecraft":{"environment":"CLIENT"},
    "quilt_loader":{"id":"a","version":"${file.jarVersion}","metadata":{"name":"Alpha"},"environment":"client",
      "entrypoints":{"main":"x","client":"y"},"provides":[{"id":"g:p"},"s",3],"jars":["in.jar",{"x":1}]}})",
                          "7.0");
  const ModInfo& mod = env.mods[0];
  EXPECT_EQ(mod.name, "Alpha");
  EXPECT_EQ(mod.version, "7.0");
  EXPECT_FALSE(env.side_reason);
  EXPECT_EQ(mod.warnings, Strings{"Unknown environment value \"CLIENT\""});
  EXPECT_EQ(env.entrypoints, (Strings{"client", "main"}));
  EXPECT_EQ(mod.provides, (Strings{"g:p", "s"}));
  EXPECT_EQ(env.jars, Strings{"in.jar"});

  ModMetadata server = quilt(R"({"schema_version":1,"minecraft":{"environment":"dedicated_server"},
    "quilt_loader":{"id":"a","version":"1","entrypoints":[]}})");
  EXPECT_EQ(server.declared_side, ModSide::ServerOnly);
  EXPECT_EQ(server.mods[0].warnings, Strings{"\"entrypoints\" should be an object"});
  // An explicit null is reported as a wrong type, not treated as a missing environment.
  EXPECT_EQ(quilt(R"({"schema_version":1,"minecraft":{"environment":null},"quilt_loader":{"id":"a","version":"1"}})")
                .mods[0]
                .warnings,
            Strings{"minecraft.environment should be a string, found null"});
}

TEST(ModCheckQuiltModJson, Dependencies) {
  ModMetadata m = quilt(R"({"schema_version":1,"quilt_loader":{"id":"a","version":"1",
    "depends":["minecraft",
      {"id":"org.quiltmc:quilt_loader","versions":">=0.19"},
      {"id":"all","versions":{"all":[">=1","<3"]}},
      {"id":"anyfirst","versions":{"any":"1.x","all":"2.x"}},
      {"id":"neither","versions":{"other":"1"}},
      {"id":"none","versions":[]},
      {"id":"bad","versions":"abc"},
      {"id":"opt","optional":"yes"},
      {"id":"really","optional":true}],
    "breaks":[{"id":"gone","optional":true,"versions":"abc"}]}})");
  const ModInfo& mod = m.mods[0];
  // Nine entries are listed and eight stay required: only the boolean true makes one optional, so
  // "opt" with the string "yes" is still required.
  ASSERT_EQ(mod.required.size(), 8u);
  EXPECT_EQ(mod.required[0].mod_id, "minecraft");
  // A bare string entry names just the mod and accepts any version.
  EXPECT_EQ(mod.required[0].requirement, "*");
  EXPECT_EQ(mod.minecraft_requirements, Strings{"*"});
  // The group before the colon is removed, which lets the loader be recognised and its range
  // stored as loader_requirement.
  EXPECT_EQ(mod.required[1].mod_id, "quilt_loader");
  EXPECT_EQ(mod.loader_requirement, ">=0.19");
  // Members of "all" must hold together, so they are joined with a space rather than "||".
  EXPECT_EQ(mod.required[2].requirement, ">=1 <3");
  // When an object has both "any" and "all", as here, "any" is used.
  EXPECT_EQ(mod.required[3].requirement, "1.x");
  // An object with neither "any" nor "all" restricts nothing, just like the empty list that
  // follows.
  EXPECT_EQ(mod.required[4].requirement, "*");
  EXPECT_EQ(mod.required[5].requirement, "*");
  EXPECT_EQ(mod.required[7].mod_id, "opt");
  ASSERT_EQ(mod.optional.size(), 1u);
  EXPECT_EQ(mod.optional[0].mod_id, "really");
  ASSERT_EQ(mod.incompatible.size(), 1u);
  // "optional" on a "breaks" entry does not move it to another list; it only clears the mandatory
  // flag.
  EXPECT_FALSE(mod.incompatible[0].mandatory);
  EXPECT_EQ(mod.incompatible[0].note, "breaks");
  // Unlike the Fabric reader, this one also reports the malformed version under "breaks".
  EXPECT_EQ(mod.warnings, (Strings{"Dependency 'bad': 'abc' does not look like a version",
                                   "Dependency 'gone': 'abc' does not look like a version"}));
}

TEST(ModCheckQuiltModJson, VersionListsKeepTheirMembers) {
  ModMetadata m = quilt(R"({"schema_version":1,"quilt_loader":{"id":"a","version":"1",
    "depends":[{"id":"minecraft","versions":{"all":[">=1.20","<1.21"]}},
      {"id":"any","versions":{"any":["abc","1.x",">="]}},
      {"id":"all","versions":{"all":["2.x"]}}]}})");
  const ModInfo& mod = m.mods[0];
  ASSERT_EQ(mod.required.size(), 3u);
  // Game versions are judged text by text, so an "all" list is one text.
  EXPECT_EQ(mod.minecraft_requirements, Strings{">=1.20 <1.21"});
  EXPECT_EQ(mod.required[0].requirement, ">=1.20 <1.21");
  // every_predicate tells "all" from "any": true means that each predicate has to match, false
  // that one is enough.
  EXPECT_TRUE(mod.required[0].every_predicate);
  // Malformed members stay in the list, so it still mirrors what the file declared.
  EXPECT_EQ(mod.required[1].predicates, (Strings{"abc", "1.x", ">="}));
  EXPECT_FALSE(mod.required[1].every_predicate);
  // A list of one is the same under either rule, yet the flag still follows the keyword used.
  EXPECT_TRUE(mod.required[2].every_predicate);
  // Each member that does not parse is reported on its own.
  EXPECT_EQ(mod.warnings, (Strings{"Dependency 'any': 'abc' does not look like a version",
                                   "Dependency 'any': malformed version predicate '>='"}));

  // A bad member of the game's "all" list has its own warning and the others
  // still make the game's range, as they make a dependency's.
  const struct {
    // The JSON array pasted in as the value of "all".
    const char* all;
    // For ["1.20.x","garbage"] the malformed member is left out, giving "1.20.x". When no member
    // parses, the whole joined text is kept instead, so the list does not end up empty.
    Strings requirements;
    // The dependency's own text keeps the malformed members, unlike the game's range.
    std::string requirement;
    Strings warnings;
  } rows[] = {
      {R"(["1.20.x","garbage"])",
       {"1.20.x"},
       "1.20.x garbage",
       {"Dependency 'minecraft': 'garbage' does not look like a version"}},
      {R"(["garbage","nonsense"])",
       {"garbage nonsense"},
       "garbage nonsense",
       {"Dependency 'minecraft': 'garbage' does not look like a version",
        "Dependency 'minecraft': 'nonsense' does not look like a version"}},
  };
  for (const auto& row : rows) {
    // The closing brackets after the array end, in turn, versions, the dependency, the list,
    // quilt_loader and the root.
    ModMetadata g = quilt(std::string(R"({"schema_version":1,"quilt_loader":{"id":"a","version":"1",)"
                                      R"("depends":[{"id":"minecraft","versions":{"all":)") +
                          row.all + "}}]}}");
    EXPECT_EQ(g.mods[0].minecraft_requirements, row.requirements) << row.all;
    EXPECT_EQ(g.mods[0].required[0].requirement, row.requirement) << row.all;
    EXPECT_EQ(g.mods[0].warnings, row.warnings) << row.all;
  }
}

TEST(ModCheckFabricModJson, EveryBadMemberOfAListIsReported) {
  // Warnings quote the member as written, operator included, and the valid "1.x" between the two
  // bad ones does not stop the scan. The bad member under "breaks" is stored but not reported.
  ModMetadata m = fabric(R"({"schemaVersion":1,"id":"a","version":"1",
    "depends":{"lib":["abc","1.x","<abc"]},"breaks":{"old":["abc"]}})");
  const ModInfo& mod = m.mods[0];
  EXPECT_EQ(mod.required[0].predicates, (Strings{"abc", "1.x", "<abc"}));
  EXPECT_EQ(mod.incompatible[0].predicates, Strings{"abc"});
  EXPECT_EQ(mod.warnings, (Strings{"Dependency 'lib': 'abc' does not look like a version",
                                   "Dependency 'lib': '<abc' does not look like a version"}));
}

}  // namespace
}  // namespace modcheck
