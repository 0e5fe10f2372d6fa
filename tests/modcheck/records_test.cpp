/*
 * Checks the small record helpers of a mod check, from loader names and declared sides to the text
 * of a read error. Each test calls a helper directly on values in memory, so no JAR is opened and
 * no test relies on another. Messages are compared whole, so a change of wording has to be made
 * here too.
 */
#include "modcheck/records.hpp"

#include <gtest/gtest.h>

namespace modcheck {
namespace {

// Case is ignored but spaces are kept: " forge" fails, and its message shows two spaces, one from
// the message and one from the input. A refused name is echoed in lower case.
TEST(ModCheckRecords, LoaderNamesParseLowerCasedAndUntrimmed) {
  struct Case {
    std::string_view in;
    std::optional<LoaderKind> kind;
    std::string_view error;
  };
  const Case cases[] = {
      {"NeoForge", LoaderKind::NeoForge, ""},
      {"forge", LoaderKind::Forge, ""},
      {"FABRIC", LoaderKind::Fabric, ""},
      {"Quilt", LoaderKind::Quilt, ""},
      {" forge", std::nullopt, "unsupported loader:  forge"},
      {"LegacyFabric", std::nullopt, "unsupported loader: legacyfabric"},
      {"unknown", std::nullopt, "unsupported loader: unknown"},
  };
  for (const auto& c : cases) {
    auto r = parse_loader_kind(c.in);
    if (c.kind) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, *c.kind);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ModCheckRecords, FirstSideDeclarationWinsAndConflictsBecomeNotes) {
  ModMetadata m;
  // "c" repeats the side set by "a" and leaves no note; "b" and "d" differ from it and are noted
  // in call order.
  declare_side(m, ModSide::ClientOnly, "a");
  declare_side(m, ModSide::ServerOnly, "b");
  declare_side(m, ModSide::ClientOnly, "c");
  declare_side(m, ModSide::Both, "d");
  EXPECT_EQ(m.declared_side, ModSide::ClientOnly);
  EXPECT_EQ(m.side_reason, "a");
  EXPECT_EQ(m.notes,
            (std::vector<std::string>{"Conflicting declaration ignored: b", "Conflicting declaration ignored: d"}));
}

TEST(ModCheckRecords, OtherLoaderNamesKeepTheOrderOfPresent) {
  EXPECT_EQ(other_loader_names({LoaderKind::NeoForge, LoaderKind::Forge, LoaderKind::Fabric}, LoaderKind::Forge),
            (std::vector<std::string>{"NeoForge", "Fabric"}));
  EXPECT_TRUE(other_loader_names({LoaderKind::Quilt}, LoaderKind::Quilt).empty());
}

TEST(ModCheckRecords, NewModInfoNamesTheFile) {
  // The byte FF cannot occur in UTF-8, so it comes out as one U+FFFD, and the folders are dropped.
  ModInfo m = new_mod_info("mods/sub/a\xFF.jar");
  EXPECT_EQ(m.file_name, "a\uFFFD.jar");
  EXPECT_EQ(m.name, m.file_name);
  EXPECT_EQ(m.side, ModSide::Unknown);
  EXPECT_EQ(m.loader, LoaderKind::Unknown);
  EXPECT_TRUE(m.id.empty() && m.version.empty() && m.metadata_file.empty() && !m.loader_requirement);
  // No file name part: the whole path's text.
  for (std::string p : {"mods/..", "/", ""}) {
    ModInfo n = new_mod_info(p);
    EXPECT_EQ(n.file_name, p);
    EXPECT_EQ(n.name, p);
  }
}

TEST(ModCheckRecords, ReadErrorDisplays) {
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((ModReadError{InvalidMetadata{"fabric.mod.json", "root is not a JSON object"}}.display()),
            "Invalid metadata in fabric.mod.json: root is not a JSON object");
  EXPECT_EQ((ModReadError{InvalidJar{"file is empty"}}.display()),
            "Invalid JAR (not a readable ZIP archive): file is empty");
  EXPECT_EQ((ModReadError{IoError{"No such file or directory"}}.display()), "I/O error: No such file or directory");
  EXPECT_EQ((ModReadError{NoMetadata{}}.display()),
            "No recognised mod metadata found (expected META-INF/mods.toml, META-INF/neoforge.mods.toml, "
            "fabric.mod.json or quilt.mod.json)");
}

}  // namespace
}  // namespace modcheck
