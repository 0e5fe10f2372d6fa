/*
 * Checks how a pack's name and version become its work folder.
 */
#include "pack/install/storage.hpp"

#include <gtest/gtest.h>

namespace tarnavel::pack::install {
namespace {

TEST(PackStorageTest, WorkFolderIsTheSlugOfNameAndVersion) {
  // Non-ASCII letters become separators, dropped at the start: "Ünïcode" gives "n-code". The
  // literals are split because a hex escape would swallow a following "a" or "c".
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"My Pack!", "1.0"}, "my-pack-1-0"},
      {{"\xC3\x87"
        "a va",
        "2.0"},
       "a-va-2-0"},
      {{"\xC3\x9Cn\xC3\xAF"
        "code Pack",
        "1.0"},
       "n-code-pack-1-0"},
      {{"", ""}, "pack"},
  };
  for (const auto& [in, slug] : cases) {
    app::args::PackMeta meta;
    meta.name = in.first;
    meta.version = in.second;
    EXPECT_EQ(pack_work_dir("/d", meta), std::filesystem::path("/d/packs") / slug) << in.first;
  }
}

}  // namespace
}  // namespace tarnavel::pack::install
