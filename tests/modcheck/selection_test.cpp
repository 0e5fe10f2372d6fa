/*
 * Builds small JARs in memory and checks which metadata file is read from them and how a mod's
 * side is worked out from metadata, entrypoints and class references. jar_of opens a list of
 * entries as a JarFile, the text helpers supply short metadata for it, and side_of runs the
 * detection and hands back the first mod. Later tests cover nested JARs, the inflate budget they
 * share with the outer JAR, and the cap on their number. Notes are mostly compared as whole lists,
 * so their order counts as well as their wording.
 */
#include "modcheck/selection.hpp"

#include <gtest/gtest.h>

#include "modcheck/jar_fixture.hpp"

namespace modcheck {
namespace {

using modtest::JarEntry;
using Strings = std::vector<std::string>;

// The default path is for tests that do not look at it. The call to error() runs only when opening
// failed, because the macro skips its message on success.
JarFile jar_of(const std::vector<JarEntry>& entries, std::string path = "mods/m.jar") {
  auto jar = open_mod_jar(modtest::as_bytes(modtest::jar_bytes(entries)), path);
  EXPECT_TRUE(jar) << jar.error().display();
  return std::move(*jar);
}

// The id is pasted in as it is, so it must not need escaping in TOML.
std::string toml_text(const std::string& id) {
  return "modLoader = \"javafml\"\n[[mods]]\nmodId = \"" + id + "\"\nversion = \"1.0\"\n";
}
// `extra` lands right after the version, inside the object, so it has to start with a comma, as in
// ",\"environment\":\"server\"".
std::string fabric_text(const std::string& id, const std::string& extra = "") {
  return "{\"schemaVersion\":1,\"id\":\"" + id + "\",\"version\":\"1.0\"" + extra + "}";
}
std::string quilt_text(const std::string& id) {
  return "{\"schema_version\":1,\"quilt_loader\":{\"id\":\"" + id + "\",\"version\":\"1.0\"}}";
}

TEST(ModCheckSelection, ChoosesOneMetadataFileWithFallbacks) {
  // The two ids differ so that the id read back tells which file was used.
  const std::vector<JarEntry> forge_and_fabric{{"META-INF/mods.toml", toml_text("forgeside")},
                                               {"fabric.mod.json", fabric_text("fabricside")}};
  struct Case {
    std::vector<JarEntry> entries;
    // The loader asked for, which need not be the one found. Quilt falls back to Fabric metadata,
    // Fabric to Quilt metadata, and NeoForge to mods.toml, which is then reported as Forge. With
    // Unknown, Forge is taken before Fabric, and NeoForge before Forge.
    LoaderKind selected;
    std::string id;
    LoaderKind loader;
    // Names the metadata that was present but passed over; it stays empty when the JAR holds a
    // single metadata file, even if that file was reached by fallback.
    Strings warnings;
  };
  const Case cases[] = {
      {forge_and_fabric,
       LoaderKind::Fabric,
       "fabricside",
       LoaderKind::Fabric,
       {"Multi-loader JAR: also contains metadata for Forge (using Fabric metadata)"}},
      {forge_and_fabric,
       LoaderKind::Quilt,
       "fabricside",
       LoaderKind::Fabric,
       {"Multi-loader JAR: also contains metadata for Forge (using Fabric metadata)"}},
      {forge_and_fabric,
       LoaderKind::Unknown,
       "forgeside",
       LoaderKind::Forge,
       {"Multi-loader JAR: also contains metadata for Fabric (using Forge metadata)"}},
      {{{"META-INF/mods.toml", toml_text("onlyforge")}}, LoaderKind::NeoForge, "onlyforge", LoaderKind::Forge, {}},
      {{{"META-INF/mods.toml", toml_text("both_toml")}, {"META-INF/neoforge.mods.toml", toml_text("neo_toml")}},
       LoaderKind::Forge,
       "both_toml",
       LoaderKind::Forge,
       {"Multi-loader JAR: also contains metadata for NeoForge (using Forge metadata)"}},
      {{{"META-INF/mods.toml", toml_text("both_toml")}, {"META-INF/neoforge.mods.toml", toml_text("neo_toml")}},
       LoaderKind::Unknown,
       "neo_toml",
       LoaderKind::NeoForge,
       {"Multi-loader JAR: also contains metadata for Forge (using NeoForge metadata)"}},
      {{{"quilt.mod.json", quilt_text("quiltonly")}}, LoaderKind::Fabric, "quiltonly", LoaderKind::Quilt, {}},
  };
  for (const auto& c : cases) {
    auto meta = read_mod_loader_metadata(jar_of(c.entries, "dir/x.jar"), c.selected);
    ASSERT_TRUE(meta) << meta.error().display();
    // Stops the test before mods[0] is read from an empty list.
    ASSERT_EQ(meta->mods.size(), 1u);
    const ModInfo& m = meta->mods[0];
    EXPECT_EQ(m.id, c.id);
    EXPECT_EQ(m.loader, c.loader) << c.id;
    EXPECT_EQ(m.path, "dir/x.jar");
    EXPECT_EQ(m.file_name, "x.jar");
    EXPECT_EQ(m.warnings, c.warnings) << c.id;
  }
  // Entry names are matched with their case, so MODS.TOML does not count as mods.toml and the JAR
  // has no metadata.
  auto none = read_mod_loader_metadata(jar_of({{"META-INF/MODS.TOML", toml_text("x")}}), LoaderKind::Forge);
  ASSERT_FALSE(none);
  EXPECT_TRUE(std::holds_alternative<NoMetadata>(none.error().kind));
  // The first three bytes are a UTF-8 byte order mark and FF is the fourth. The error gives index
  // 0, so positions are counted from after the mark.
  auto bad = read_mod_loader_metadata(jar_of({{"fabric.mod.json", "\xEF\xBB\xBF\xFF"}}), LoaderKind::Fabric);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(),
            "Invalid metadata in fabric.mod.json: not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
}

// This class refers to a name under net/minecraft/client, the next one to a Minecraft name outside
// it. The class counts in the notes below rest on that difference.
std::string client_class() { return modtest::class_with({"net/minecraft/client/Minecraft"}); }
std::string common_class() { return modtest::class_with({"net/minecraft/world/level/Level"}); }

// A Forge JAR with `client` client classes and `common` other game classes.
std::vector<JarEntry> forge_with_classes(int client, int common) {
  // The metadata says nothing about a side, so the result depends on the loader's default and on
  // the classes.
  std::vector<JarEntry> e{{"META-INF/mods.toml", toml_text("scanned")}};
  for (int i = 0; i < client; ++i) e.push_back({"p/Client" + std::to_string(i) + ".class", client_class()});
  for (int i = 0; i < common; ++i) e.push_back({"p/Common" + std::to_string(i) + ".class", common_class()});
  return e;
}

// Returns a copy of the first mod, since the detected list ends with this function. Mods after the
// first are not looked at.
ModInfo side_of(const std::vector<JarEntry>& entries, LoaderKind selected) {
  auto mods = detect_mod_side(jar_of(entries), selected);
  EXPECT_TRUE(mods) << mods.error().display();
  EXPECT_FALSE(mods->empty());
  return mods->front();
}

// The entrypoint lists are empty throughout, so the keys alone decide. "client" with "preLaunch"
// still gives ClientOnly, while "main" or "modmenu" beside "client" gives Both. The first note
// differs too: the one-sided results say that the loader default is both sides.
TEST(ModCheckSide, FabricEntrypoints) {
  struct Case {
    std::string entrypoints;
    ModSide side;
    std::string first_note;
  };
  const Case cases[] = {
      {"{\"client\":[],\"preLaunch\":[]}", ModSide::ClientOnly,
       "Mod metadata does not declare an environment (loader default is both sides)"},
      {"{\"server\":[]}", ModSide::ServerOnly,
       "Mod metadata does not declare an environment (loader default is both sides)"},
      {"{\"client\":[],\"modmenu\":[]}", ModSide::Both, "Mod metadata does not declare a client or server environment"},
      {"{\"client\":[],\"main\":[]}", ModSide::Both, "Mod metadata does not declare a client or server environment"},
  };
  for (const auto& c : cases) {
    ModInfo m = side_of(
        {{"fabric.mod.json", fabric_text("f", ",\"entrypoints\":" + c.entrypoints)}, {"a/A.class", common_class()}},
        LoaderKind::Fabric);
    EXPECT_EQ(m.side, c.side) << c.entrypoints;
    // front() on an empty list is undefined, so the test has to stop here if there are no notes.
    ASSERT_FALSE(m.side_notes.empty());
    EXPECT_EQ(m.side_notes.front(), c.first_note) << c.entrypoints;
  }
  // "modmenu" alone points to neither side. The whole list is compared here to fix the order:
  // declaration, loader default, class inspection, conclusion.
  ModInfo rule_d = side_of(
      {{"fabric.mod.json", fabric_text("f", ",\"entrypoints\":{\"modmenu\":[]}")}, {"a/A.class", common_class()}},
      LoaderKind::Fabric);
  EXPECT_EQ(rule_d.side_notes,
            (Strings{"Mod metadata does not declare a client or server environment",
                     "Fabric treats an undeclared environment as '*' (both sides)",
                     "Class inspection: 1 of 1 scanned classes reference Minecraft, none reference client-only classes",
                     "No server-side incompatibility detected"}));
}

TEST(ModCheckSide, ClassEvaluationAtTheNinetyPercentEdge) {
  // 9 client classes of 10 is exactly 90 percent, and that already casts doubt on the loader
  // default, so the edge itself belongs to Unknown.
  ModInfo unknown = side_of(forge_with_classes(9, 1), LoaderKind::Forge);
  EXPECT_EQ(unknown.side, ModSide::Unknown);
  EXPECT_EQ(unknown.side_notes,
            (Strings{("mods.toml does not mark the mod as client-only (no clientSideOnly, no client-only dependency "
                      "side, displayTest does not ignore the server)"),
                     "Forge loads mods on both the client and the dedicated server by default",
                     ("Class inspection: 9 of 10 scanned classes reference client-only Minecraft classes (1 classes "
                      "reference Minecraft without client classes, i.e. common code is present)"),
                     ("Nearly every class that touches Minecraft references client-only classes and none reference the "
                      "server; the loader default (both) is not trustworthy here"),
                     "Automatic detection could not determine the side with confidence"}));
  // 8 of 10 is 80 percent, below the edge, so the loader default stands.
  EXPECT_EQ(side_of(forge_with_classes(8, 2), LoaderKind::Forge).side, ModSide::Both);
  // Here the share is 100 percent, yet the result is Both: with only two classes the share alone
  // does not overturn the default.
  EXPECT_EQ(side_of(forge_with_classes(2, 0), LoaderKind::Forge).side, ModSide::Both);
  ModInfo empty = side_of(forge_with_classes(0, 0), LoaderKind::Forge);
  EXPECT_EQ(empty.side, ModSide::Both);
  EXPECT_EQ(empty.side_notes.back(),
            "The JAR contains no classes (resource/data pack style mod), which works on both sides");
}

TEST(ModCheckSide, DeclaredServerOnlyWithClientClassesAndNestedMods) {
  // The outer JAR names lib/inner.jar in its metadata, while the two under META-INF/jarjar are
  // found without being named. The declared server side wins over the client class, which only
  // adds a note.
  ModInfo m = side_of(
      {{"fabric.mod.json", fabric_text("srv", ",\"environment\":\"server\",\"jars\":[{\"file\":\"lib/inner.jar\"}]")},
       {"a/A.class", client_class()},
       {"lib/inner.jar", modtest::jar_bytes({{"fabric.mod.json", fabric_text("inner")}}), true},
       {"META-INF/jarjar/deep/x/bad.jar", "not a zip", true},
       {"META-INF/jarjar/neo.jar", modtest::jar_bytes({{"META-INF/neoforge.mods.toml", toml_text("neo_inner")}}),
        true}},
      LoaderKind::Fabric);
  EXPECT_EQ(m.side, ModSide::ServerOnly);
  EXPECT_EQ(m.side_notes,
            (Strings{"fabric.mod.json declares \"environment\": \"server\"",
                     "Class inspection: 1 of 1 scanned classes reference client-only Minecraft classes",
                     "Note: client-only class references were found even though the mod declares a server-only "
                     "environment"}));
  // bad.jar is no ZIP archive; it is left out of the list and does not fail the outer JAR. neo.jar
  // is listed although Fabric was selected, and it comes before the JAR named in the metadata.
  ASSERT_EQ(m.nested.size(), 2u);
  EXPECT_EQ(m.nested[0].id, "neo_inner");
  EXPECT_EQ(m.nested[0].path, "META-INF/jarjar/neo.jar");
  EXPECT_EQ(m.nested[1].id, "inner");
  EXPECT_EQ(m.nested[1].version, "1.0");
}

TEST(ModCheckSide, InspectionNotes) {
  struct Case {
    // Filled by position. In the second case 5000 is the number of classes and 4000 the number
    // inspected; in the last, the 2 and the 3 are the two annotation counts. A scan of zeros gives
    // no note at all.
    ClassScan scan;
    Strings notes;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {{5000, 4000, 0, 0, 0, 0, 0, 0}, {"Only the first 4000 of 5000 classes were inspected"}},
      {{10, 10, 4, 0, 0, 0, 0, 4},
       {"Class inspection: Minecraft classes are referenced through intermediary names (net/minecraft/class_*), so "
        "package-based client detection is not possible"}},
      {{10, 10, 0, 0, 0, 2, 3, 0},
       {"Class inspection: 0 of 10 scanned classes reference client-only Minecraft classes, 2 annotated "
        "@OnlyIn(Dist.CLIENT), 3 annotated @Environment(EnvType.CLIENT)"}},
  };
  for (const auto& c : cases) {
    // A new list for each case, so notes from an earlier one cannot be counted again.
    Strings notes;
    class_inspection_note(c.scan, notes);
    EXPECT_EQ(notes, c.notes);
  }
}

// The work on one JAR is bounded: what it and its nested JARs inflate is one
// budget, and a JAR that spends it is unreadable as a whole.
TEST(ModCheckSide, AJarThatSpendsItsBudgetIsInvalid) {
  // Three entries of 4000 bytes make 12000: over a budget of 10000 and, with the short metadata,
  // under 20000. The filler is no valid class file, yet the JAR still passes when the budget
  // suffices.
  const std::string filler(4000, 'z');
  auto judge = [&](const std::vector<JarEntry>& entries, std::uint64_t budget) {
    // A new budget on each call, because reading uses it up and a second run must not start with
    // what the first one left. The path given here is the one the error message quotes.
    auto shared = std::make_shared<platform::zip::InflateBudget>(budget, "mods/big.jar");
    auto jar = open_mod_jar(modtest::as_bytes(modtest::jar_bytes(entries)), "mods/big.jar", shared);
    EXPECT_TRUE(jar);
    return detect_mod_side(*jar, LoaderKind::Fabric);
  };
  const std::string spent =
      "Invalid JAR (not a readable ZIP archive): 'mods/big.jar' inflates to more than the 10000 bytes one archive "
      "may produce";
  const std::vector<JarEntry> classes{
      {"fabric.mod.json", fabric_text("big")}, {"a/A.class", filler}, {"a/B.class", filler}, {"a/C.class", filler}};
  auto over = judge(classes, 10000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), spent);
  EXPECT_TRUE(judge(classes, 20000));
  // The nested JAR's metadata is read from the same budget.
  const std::string inner_jar = modtest::jar_bytes(
      {{"fabric.mod.json", fabric_text("inner", ",\"x\":\"" + filler + filler + filler + "\"")}});
  const std::vector<JarEntry> nested{{"fabric.mod.json", fabric_text("big")},
                                     {"META-INF/jarjar/inner.jar", inner_jar, true}};
  // The nested metadata holds 12000 bytes of filler, so reading it overruns the outer JAR's
  // budget. Unlike a nested file that is no ZIP, which is left out, this fails the outer JAR, and
  // the message names the outer path.
  auto inner = judge(nested, 10000);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().display(), spent);
  ASSERT_TRUE(judge(nested, 40000));
  EXPECT_EQ(judge(nested, 40000)->front().nested.size(), 1u);
}

TEST(ModCheckSide, NestedJarCandidatesAreCapped) {
  std::vector<JarEntry> entries{{"fabric.mod.json", fabric_text("many")}};
  // The nested JARs share one content, so only their paths tell them apart.
  const std::string inner = modtest::jar_bytes({{"fabric.mod.json", fabric_text("inner")}});
  // Twenty more than the cap allows. Counting from 1000 keeps the numbers equally long while they
  // stay below 10000, so order by name and order of adding agree.
  for (std::size_t i = 0; i < MAX_NESTED_JARS + 20; ++i)
    entries.push_back({"META-INF/jarjar/n" + std::to_string(1000 + i) + ".jar", inner, true});
  auto mods = detect_mod_side(jar_of(entries), LoaderKind::Fabric);
  ASSERT_TRUE(mods);
  ASSERT_EQ(mods->front().nested.size(), MAX_NESTED_JARS);
  // The last one kept is number MAX_NESTED_JARS counted from n1000, which shows that the first
  // candidates are kept and the surplus is cut from the end.
  EXPECT_EQ(mods->front().nested.back().path,
            "META-INF/jarjar/n" + std::to_string(1000 + MAX_NESTED_JARS - 1) + ".jar");
}

}  // namespace
}  // namespace modcheck
