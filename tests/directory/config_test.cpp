/*
 * Checks how the settings file yields the list of directories, and how hints and lookups are
 * matched against that list. URLs are trimmed of surrounding spaces and trailing slashes before
 * they are compared, but letter case still tells them apart. Two further tests need no settings:
 * one for reading a directory's error text as unauthorized or not found, one for the list-building
 * helper.
 */
#include "directory/config.hpp"

#include "app/settings_file.hpp"
#include "app/temp_folders.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace tarnavel::directory {
namespace {

class ConfiguredDirectories : public ::testing::Test {
 protected:
  // Writes the text as it stands, without the settings code, so a test can leave a file that
  // doesn't parse.
  void write_settings(const std::string& text) {
    std::filesystem::create_directories(folders.config());
    std::ofstream(folders.config() / "settings.json") << text;
  }
  void write_example() {
    app::Settings s = app::default_settings();
    s.directory_url = "  https://a.example/// ";
    s.extra_directory_urls = {"https://a.example", "", "https://b.example/", "https://B.example"};
    ASSERT_TRUE(app::save_settings_file(s));
  }
  app::testing::TempFolders folders;
};

const std::vector<std::string> kExample = {"https://a.example", "https://b.example", "https://B.example"};

TEST_F(ConfiguredDirectories, ListFromSettingsAndHintsNeverAddADirectory) {
  write_example();
  // Empty after trimming, or already configured once trimmed, a hint passes silently. An unknown
  // one is reported in its trimmed form and still leaves the list unchanged.
  const std::pair<const char*, const char*> hints[] = {
      {"", ""},
      {"///", ""},
      {" https://b.example/ ", ""},
      {"https://c.example//", "ignoring unconfigured directory hint: https://c.example\n"},
  };
  for (auto [hint, line] : hints) {
    ::testing::internal::CaptureStderr();
    auto list = configured_directory_urls(hint);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line) << hint;
    EXPECT_EQ(list, kExample) << hint;
  }
}

TEST_F(ConfiguredDirectories, ResolveUsesTheConfiguredForm) {
  write_example();
  ::testing::internal::CaptureStderr();
  // Success returns the configured spelling, not the caller's. A failed lookup is told through the
  // error alone, with nothing on stderr, unlike an unknown hint.
  auto b = resolve_configured_directory("  https://b.example//  ");
  auto d = resolve_configured_directory("https://d.example");
  auto empty = resolve_configured_directory("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "https://b.example");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "https://d.example: not a configured directory");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), ": not a configured directory");
}

TEST_F(ConfiguredDirectories, UnreadableSettingsGiveTheDefaultFour) {
  write_settings("{ not json");
  auto list = configured_directory_urls("");
  // One primary directory followed by its mirrors, in that order.
  std::vector<std::string> expected{tarnavel::app::production_endpoints().maker.primary_directory};
  for (auto& m : tarnavel::app::production_endpoints().maker.mirror_directory_urls()) expected.push_back(m);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(list, expected);
}

TEST(DirectoryErrorTests, OnlyTheOwnMessageCounts) {
  using platform::Error;
  struct Case {
    Error error;
    bool unauthorized;
    bool not_found;
  };
  // A status counts at the end of the message, after "failed: ", and not at its start with more
  // text behind it. The not-found body must match exactly: a space after the JSON colon, a full
  // stop or a small first letter is enough to miss. Text in a nested cause is ignored.
  const Case cases[] = {
      {Error("list servers failed: 401 Unauthorized"), true, false},
      {Error(R"(create server failed: {"error":"expired"})"), false, false},
      {Error("request failed", Error("list servers failed: 401 Unauthorized")), false, false},
      {Error("remove admin failed: 404 Not Found"), false, true},
      {Error(" \n Not found\n"), false, true},
      {Error(R"(add admin failed: {"error":"Not found"})"), false, true},
      {Error("Not found."), false, false},
      {Error("not found"), false, false},
      {Error(R"(add admin failed: {"error": "Not found"})"), false, false},
      {Error("404 Not Found: s1 not on https://a.example"), false, false},
      {Error("outer", Error("delete server failed: 404 Not Found")), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_unauthorized(c.error), c.unauthorized) << c.error.message();
    EXPECT_EQ(is_not_found(c.error), c.not_found) << c.error.message();
  }
}

TEST(DirectoryUrls, PushUniqueNormalises) {
  std::vector<std::string> list;
  // The blank entry and the bare slashes reduce to nothing and are skipped. The upper-case scheme
  // makes a separate entry.
  for (const char* u : {" https://x.example/ ", "https://x.example", "   ", "//", "HTTPS://x.example"})
    push_unique_url(list, u);
  EXPECT_EQ(list, (std::vector<std::string>{"https://x.example", "HTTPS://x.example"}));
}

}  // namespace
}  // namespace tarnavel::directory
