#include "platform/fs/path_text.hpp"

#include <gtest/gtest.h>

namespace platform::fs {
namespace {

TEST(PathText, IllFormedBytesBecomeReplacementCharacters) {
  struct Case {
    std::string path, text;
  } cases[] = {
      {"/g/mods/a.jar", "/g/mods/a.jar"},
      {"/g/\xC3\xA9t\xC3\xA9", "/g/\xC3\xA9t\xC3\xA9"},  // UTF-8 kept
      {"/g/\xFF.jar", "/g/\xEF\xBF\xBD.jar"},            // one stray byte
      {"/g/caf\xE9/x", "/g/caf\xEF\xBF\xBD/x"},          // a Latin-1 name
  };
  for (const auto& c : cases) EXPECT_EQ(path_text(c.path), c.text) << c.path;
}

}  // namespace
}  // namespace platform::fs
