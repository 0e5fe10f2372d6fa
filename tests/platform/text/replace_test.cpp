#include "platform/text/replace.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(ReplaceAll, EveryOccurrenceLeftToRightNeverInTheReplacement) {
  struct Case {
    std::string text, from, to, out;
  } cases[] = {
      {"${a}-${a}", "${a}", "x", "x-x"},
      {"aaa", "aa", "b", "ba"},  // left to right, no overlap
      {"ab", "a", "aa", "aab"},  // the replacement is not searched again
      {"${v}", "${v}", "${v}${v}", "${v}${v}"},
      {"abc", "", "x", "abc"},  // an empty text to find changes nothing
      {"abc", "b", "", "ac"},
      {"abc", "abcd", "x", "abc"},
      {"", "a", "b", ""},
  };
  for (auto c : cases) {
    replace_all(c.text, c.from, c.to);
    EXPECT_EQ(c.text, c.out) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace platform::text
