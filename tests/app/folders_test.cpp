/*
 * Checks how names turn into folder slugs and how the config, data and server instance folders
 * follow from the environment, with TempFolders supplying the root that the expected paths are
 * built on.
 */
#include "app/folders.hpp"

#include "temp_folders.hpp"

#include <gtest/gtest.h>

namespace tarnavel::app {
namespace {

TEST(Slugify, Table) {
  // Each run of other characters becomes one dash, and none is kept at either end: in the Ünïcode
  // row the leading Ü vanishes and the ï becomes the dash. When nothing is left, the slug is
  // "pack".
  const std::pair<const char*, const char*> cases[] = {
      {"My Server #1", "my-server-1"},
      {"--A--b--", "a-b"},
      {"Zeta 9", "zeta-9"},
      {"", "pack"},
      {"#!? ..", "pack"},
      {"\xC3\x9C"
       "n\xC3\xAF"
       "code",
       "n-code"},                    // Ünïcode
      {"\xCE\xB1\xCE\xB2", "pack"},  // Greek letters only
      {"already-a-slug-42", "already-a-slug-42"},
      {"ALPHA_BETA", "alpha-beta"},
      {"a\tb\nc", "a-b-c"},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text;
}

TEST(Folders, XdgVariablesThenHome) {
  testing::TempFolders t;
  auto dirs = project_dirs();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->config, t.root / "config" / "tarnavel");
  EXPECT_EQ(dirs->data, t.root / "data" / "tarnavel");

  // Relative XDG values are ignored in favour of HOME.
  t.set("XDG_CONFIG_HOME", "relative/config");
  t.set("XDG_DATA_HOME", std::nullopt);
  dirs = project_dirs();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->config, t.root / "home" / ".config" / "tarnavel");
  EXPECT_EQ(dirs->data, t.root / "home" / ".local/share" / "tarnavel");

  // Without HOME the data folder cannot be found, and neither can the pair.
  t.set("HOME", std::nullopt);
  // Config could now be found without HOME, so the failure below comes from the data folder, whose
  // variable is still unset.
  t.set("XDG_CONFIG_HOME", t.root / "config");
  EXPECT_FALSE(project_dirs());
  auto data = app_data_dir();
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message(), "cannot locate app data dir");
}

TEST(Folders, ServerGameDirSharesOneFolderPerSlug) {
  std::filesystem::path base = "/data";
  EXPECT_EQ(server_instance_dir(base, "Alpha_Beta"), "/data/instances/server-alpha-beta");
  EXPECT_EQ(server_instance_dir(base, "alpha-beta"), server_instance_dir(base, "Alpha_Beta"));
  // Working out the path must not create it.
  EXPECT_FALSE(std::filesystem::exists("/data/instances"));
}

}  // namespace
}  // namespace tarnavel::app
