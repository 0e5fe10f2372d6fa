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

TEST(ReplaceEach, OnePassWhateverTheValuesHold) {
  const Replacement pairs[] = {{"${a}", "${b}"}, {"${b}", "[${a}]"}, {"ab", "1"}, {"abc", "2"}, {"", "never"}};
  struct Case {
    std::string_view text, out;
  } cases[] = {
      {"${a}-${b}", "${b}-[${a}]"},                              // a value holding a text to find stays as it is
      {"${b}${b}", "[${a}][${a}]"},           {"abcab", "1c1"},  // the first pair listed wins where both start
      {"${c} ${ a} $a {", "${c} ${ a} $a {"}, {"x${a", "x${a"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_each(c.text, pairs), c.out) << c.text;
  EXPECT_EQ(replace_each("abc", {}), "abc");
}

}  // namespace
}  // namespace platform::text
