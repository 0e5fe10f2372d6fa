/*
 * Tests loading and saving the settings file, and the rewriting of retired server addresses during
 * a load. Each test that touches the disk makes its own TempFolders, whose config() and data()
 * folders take the place of the user's. Expected addresses are built from production_endpoints()
 * and not written out, so they follow that table. Several tests compare the file's text or inode
 * before and after, since a load may write the file and must do so only when an address changed.
 */
#include "app/settings_file.hpp"

#include "platform/fs/atomic_file.hpp"
#include "temp_folders.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarnavel::app {
namespace {

namespace fs = std::filesystem;

const tarnavel::app::Endpoints& endpoints() { return tarnavel::app::production_endpoints(); }
const auto& retired() { return endpoints().maker.retired_addresses; }
std::string primary() { return endpoints().maker.primary_directory; }
// path must start with a slash, as it is appended directly to the host.
std::string mirror(const char* path) { return "https://" + endpoints().maker.mirror_directory_host + path; }

// A file that cannot be read gives "<missing>", so a comparison fails with a readable text.
std::string file_text(const fs::path& p) { return platform::fs::read_whole_file(p).value_or("<missing>"); }

// Loading without a file returns the defaults and does not create one; only the save does.
TEST(SettingsFile, NoFileGivesDefaultsAndTheirSavedFormIsExact) {
  testing::TempFolders t;
  auto loaded = load_settings_file();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, default_settings());
  EXPECT_FALSE(fs::exists(t.config()));

  ASSERT_TRUE(save_settings_file(*loaded));
  // Key order, two-space indent, nulls for unset values and the lack of a final newline are all
  // part of the expected text.
  const std::string expected =
      "{\n"
      "  \"directory_url\": \"" +
      primary() +
      "\",\n"
      "  \"game_dir\": \"" +
      (t.data() / "game").string() +
      "\",\n"
      "  \"memory_min_mb\": 1024,\n"
      "  \"memory_max_mb\": 4096,\n"
      "  \"width\": 1280,\n"
      "  \"height\": 720,\n"
      "  \"fullscreen\": false,\n"
      "  \"java_path\": null,\n"
      "  \"jvm_args\": \"\",\n"
      "  \"close_on_launch\": false,\n"
      "  \"last_played_server_id\": null,\n"
      "  \"accent\": null,\n"
      "  \"theme_pack\": null,\n"
      "  \"manual_servers\": [],\n"
      "  \"extra_directory_urls\": [\n"
      "    \"" +
      mirror("/a") +
      "\",\n"
      "    \"" +
      mirror("/b") +
      "\",\n"
      "    \"" +
      mirror("/c") +
      "\"\n"
      "  ]\n"
      "}";
  EXPECT_EQ(file_text(t.config() / "settings.json"), expected);
  EXPECT_EQ(*load_settings_file(), *loaded);
}

// With HOME and both XDG variables unset there is no folder to derive. Load and save report that,
// while default_settings cannot fail and falls back to a relative path.
TEST(SettingsFile, WithoutFoldersLoadAndSaveFailAndDefaultsUseRelativeGame) {
  testing::TempFolders t;
  t.set("HOME", std::nullopt);
  t.set("XDG_CONFIG_HOME", std::nullopt);
  t.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(load_settings_file().error().message(), "cannot locate settings dir");
  EXPECT_EQ(save_settings_file(default_settings()).error().message(), "cannot locate settings dir");
  EXPECT_EQ(default_settings().game_dir, "./game");
}

// A file that does not parse gives an error and is not replaced by defaults, so its text stays
// available to the user.
TEST(SettingsFile, BadFilesFailAndStayAsTheyAre) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xff{}", "stream did not contain valid UTF-8"},
      {"{}", "missing field `directory_url` at line 1 column 2"},
  };
  for (const auto& [text, message] : cases) {
    testing::TempFolders t;
    fs::path file = t.config() / "settings.json";
    ASSERT_TRUE(platform::fs::write_file_atomic(file, text));
    auto r = load_settings_file();
    ASSERT_FALSE(r);
    EXPECT_EQ(platform::error_string(r.error()), message);
    EXPECT_EQ(file_text(file), text);
  }
}

TEST(SettingsFile, RetiredAddressTable) {
  // The positions matter: entry 1 must lead to the primary directory, 2 to mirror /a and 4 to
  // mirror /c. Reordering the table breaks these cases.
  const std::string primary_old = retired()[1].retired;
  const std::string mirror_a_old = retired()[2].retired;
  struct Case {
    std::string url;
    std::optional<std::string> becomes;  // nullopt: left exactly as it was
  };
  // An address matches only after http or https, in either case, and only when the end or a slash
  // follows it; "9", "?q" and "#f" directly behind it prevent a match. A rewritten URL loses outer
  // blanks and a trailing slash and keeps its path, so "/servers/" becomes "/servers".
  const Case cases[] = {
      {"http://" + primary_old, primary()},
      {" HTTP://" + primary_old + "/  ", primary()},
      {"https://" + mirror_a_old + "/servers/", mirror("/a") + "/servers"},
      {"http://" + retired()[0].retired + "/files/x.jar", "https://" + retired()[0].successor + "/files/x.jar"},
      {"http://" + retired()[4].retired, mirror("/c")},
      {"http://" + primary_old + "9", std::nullopt},
      {"http://" + primary_old + "?q", std::nullopt},
      {"http://" + primary_old + "#f", std::nullopt},
      {primary_old, std::nullopt},
      {"ftp://" + primary_old, std::nullopt},
      {"http://user@" + primary_old, std::nullopt},
      {" https://elsewhere.example/ ", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string url = c.url;
    // The return value says whether the URL was rewritten in place. An untouched one must keep
    // even its blanks and trailing slash.
    EXPECT_EQ(migrate_legacy_address(url), c.becomes.has_value()) << c.url;
    EXPECT_EQ(url, c.becomes.value_or(c.url));
  }
}

// Puts retired addresses in the directory URL, a manifest URL and a description, so a test can see
// which of them a load rewrites.
Settings with_retired_urls() {
  Settings s = default_settings();
  s.directory_url = "http://" + retired()[1].retired;
  ServerListing server;
  server.id = "manual-1";
  server.name = "S";
  server.description = "http://" + retired()[0].retired;  // never examined
  server.manifest_url = "http://" + retired()[0].retired + "/m";
  s.manual_servers.push_back(server);
  return s;
}

TEST(SettingsFile, LoadRewritesRetiredAddressesAndSavesBack) {
  testing::TempFolders t;
  ASSERT_TRUE(save_settings_file(with_retired_urls()));
  auto loaded = load_settings_file();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->directory_url, primary());
  EXPECT_EQ(loaded->manual_servers[0].manifest_url, "https://" + retired()[0].successor + "/m");
  EXPECT_EQ(loaded->manual_servers[0].description, "http://" + retired()[0].retired);
  // The file must hold the migrated settings too, not just the returned value.
  EXPECT_EQ(file_text(t.config() / "settings.json"), serialize_settings_pretty(*loaded));
}

TEST(SettingsFile, CurrentFileIsNotRewrittenByALoad) {
  testing::TempFolders t;
  fs::path file = t.config() / "settings.json";
  Settings s = default_settings();
  // The blanks and the trailing slash would show any tidying by the load, which has to leave
  // addresses alone unless they are retired.
  s.extra_directory_urls = {" https://x.example/ "};
  ASSERT_TRUE(save_settings_file(s));
  struct stat before {};
  ::stat(file.c_str(), &before);
  ASSERT_EQ(*load_settings_file(), s);
  struct stat after {};
  ::stat(file.c_str(), &after);
  // Replacing a file by rename gives it a new inode, so an equal number shows the load did not do
  // that.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(SettingsFile, ReadOnlyFileWithRetiredAddressMigratesEachLoadAndKeepsItsText) {
  testing::TempFolders t;
  fs::path file = t.config() / "settings.json";
  ASSERT_TRUE(save_settings_file(with_retired_urls()));
  const std::string old = file_text(file);
  ::chmod(file.c_str(), 0444);
  // The rewritten address cannot be saved, so the second load starts from the old text again. Both
  // loads must succeed with the new address in memory.
  for (int i = 0; i < 2; ++i) {
    auto loaded = load_settings_file();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->directory_url, primary());
  }
  EXPECT_EQ(file_text(file), old);
  // An explicit save, unlike the load, has to report that the file could not be written.
  EXPECT_FALSE(save_settings_file(default_settings()));
  EXPECT_EQ(file_text(file), old);
}

}  // namespace
}  // namespace tarnavel::app
