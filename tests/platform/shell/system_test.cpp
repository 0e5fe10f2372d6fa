#include "platform/shell/system.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::shell::open_web_url;

TEST(OpenWebUrl, OnlyExactWebPrefixesReachTheLauncher) {
  struct Case {
    std::string url;
    bool launched;
  } cases[] = {
      {"https://example.org/login?x=1", true},
      {"http://example.org", true},
      {"http://", true},  // the bare prefix passes the scheme test
      {"HTTPS://example.org", false},
      {"Http://example.org", false},
      {"http:/example.org", false},
      {" https://example.org", false},
      {"mailto:a@example.org", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // New for each case, so its contents show that the launcher ran once with the URL unchanged,
    // or not at all.
    std::vector<std::string> seen;
    auto r = open_web_url(c.url, [&](const std::string& u) -> platform::Result<void> {
      seen.push_back(u);
      return {};
    });
    EXPECT_EQ(r.has_value(), c.launched) << c.url;
    if (c.launched) {
      EXPECT_EQ(seen, std::vector<std::string>{c.url});
    } else {
      EXPECT_TRUE(seen.empty()) << c.url;
      EXPECT_EQ(r.error().message(), "unsupported url scheme");
    }
  }
}

TEST(OpenWebUrl, LauncherFailureIsTheAnswer) {
  auto r = open_web_url("https://example.org",
                        [](const std::string&) -> platform::Result<void> { return platform::fail("no browser"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no browser");
}

// The floor is 64 x 1,048,576 = 67,108,864 bytes; a 16 GiB total given in KiB, 16,777,216, would
// fail it.
TEST(TotalMemory, ReportsThePhysicalMemory) { EXPECT_GT(platform::shell::total_memory_bytes(), 64ull << 20); }
