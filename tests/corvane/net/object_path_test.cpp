/*
 * Checks that an asset digest maps to a relative path, its first two digits as the folder, and
 * that other strings yield none.
 */
#include "corvane/net/object_path.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AssetObjectPath, OnlySha1DigestsName) {
  const std::string good = "0123456789abcdef0123456789abcdef01234567";
  EXPECT_EQ(corvane::net::asset_object_relative(good), "01/" + good);
  // The last entry passes an explicit length of 40 to keep its trailing NUL, so its length is
  // right and its content is not.
  const std::vector<std::string> bad = {
      "",
      "0123456789ABCDEF0123456789abcdef01234567",
      "0123456789abcdef0123456789abcdef0123456",
      "0123456789abcdef0123456789abcdef012345678",
      "../../../../../../../../../../etc/passwd0",
      "0123456789abcdef0123456789abcdef0123456g",
      std::string("0123456789abcdef0123456789abcdef0123456\0", 40),
  };
  for (const auto& h : bad) EXPECT_FALSE(corvane::net::asset_object_relative(h)) << h;
}

}  // namespace
