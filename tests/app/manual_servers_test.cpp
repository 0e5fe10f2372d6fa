/*
 * Checks how a typed-in server entry becomes a listing and how such listings are kept in the
 * settings file. The first tests call make_manual_listing with a fixed number as the time, so ids
 * and derived URLs are exact. The last one adds and removes through the settings file inside
 * temporary folders, reading the file back after each change.
 */
#include "app/manual_servers.hpp"

#include "app/settings_file.hpp"
#include "temp_folders.hpp"

#include <gtest/gtest.h>

namespace tarnavel::app {
namespace {

// The padding around name, version and loader is deliberate: the tests show which of them the
// listing trims.
NewManualServer input(std::string address, std::optional<std::string> manifest = std::nullopt) {
  return NewManualServer{"  My Server ", std::move(address), std::move(manifest), " 1.21 ", " fabric "};
}

TEST(ManualServers, AddressTable) {
  const std::pair<const char*, const char*> cases[] = {
      {" 192.168.1.20:25565 ", "http://192.168.1.20/manifest"},
      {"203.0.113.5:25565", "https://203.0.113.5/manifest"},
      {"[fd12::7]:25565", "http://[fd12::7]/manifest"},
      {"[2001:db8::1]", "https://[2001:db8::1]/manifest"},
      {"[::1", "http://[::1]/manifest"},
      {"localhost:25565", "http://localhost/manifest"},
      {"LOCALHOST:25565", "https://LOCALHOST/manifest"},
      {"10.0.0.5", "http://10.0.0.5/manifest"},
      {"172.32.0.1", "https://172.32.0.1/manifest"},
      {"fd12::7", "https://fd12/manifest"},  // cut at its first colon
      {"play.example.org:1", "https://play.example.org/manifest"},
  };
  for (const auto& [address, manifest] : cases) {
    auto s = make_manual_listing(input(address), 7);
    ASSERT_TRUE(s) << address;
    EXPECT_EQ(s->manifest_url, manifest) << address;
  }
}

// The id is "manual-" plus the given number. Name, version and address lose their outer blanks,
// while the loader keeps them.
TEST(ManualServers, ListingFields) {
  auto s = make_manual_listing(input(" 192.168.1.20:25565 "), 1700000000123);
  ASSERT_TRUE(s);
  EXPECT_EQ(server_listing_json(*s),
            R"x({"id":"manual-1700000000123","name":"My Server","description":"Added manually (192.168.1.20:25565)",)x"
            R"("bannerUrl":null,"tags":[],"minecraftVersion":"1.21","loader":" fabric ",)"
            R"("manifestUrl":"http://192.168.1.20/manifest","visibility":"public","isOwner":true,"isAdmin":false,)"
            R"("isManual":true,"sourceDirectory":null,"address":"192.168.1.20:25565"})");

  // A blank version falls back to 1.20.1, and a given manifest URL is trimmed and used in place of
  // the derived one.
  NewManualServer blank_version = input("h", "  https://m.example/x  ");
  blank_version.minecraft_version = "  ";
  s = make_manual_listing(blank_version, 1);
  EXPECT_EQ(s->minecraft_version, "1.20.1");
  EXPECT_EQ(s->manifest_url, "https://m.example/x");
  EXPECT_EQ(make_manual_listing(input("10.0.0.1", "   "), 1)->manifest_url, "http://10.0.0.1/manifest");

  for (auto [name, address] : {std::pair{" ", "h"}, {"n", "\t"}}) {
    NewManualServer bad{name, address, std::nullopt, "", ""};
    EXPECT_EQ(make_manual_listing(bad, 1).error().message(), "Name and address are required.");
  }
}

TEST(ManualServers, AddAndRemoveGoThroughTheSettingsFile) {
  testing::TempFolders t;
  auto a = add_manual_server(input("10.0.0.5"));
  ASSERT_TRUE(a) << a.error().message();
  auto b = add_manual_server(input("10.0.0.6"));
  ASSERT_TRUE(b);
  auto settings = load_settings_file();
  ASSERT_EQ(settings->manual_servers.size(), 2u);
  EXPECT_EQ(settings->manual_servers[0], *a);

  // Removing an unknown id succeeds and leaves the list alone.
  ASSERT_TRUE(remove_manual_server("no-such-id"));
  EXPECT_EQ(load_settings_file()->manual_servers.size(), 2u);
  ASSERT_TRUE(remove_manual_server(a->id));
  settings = load_settings_file();
  if (a->id == b->id) {
    EXPECT_TRUE(settings->manual_servers.empty());  // both in one millisecond: one id removes both
  } else {
    ASSERT_EQ(settings->manual_servers.size(), 1u);
    EXPECT_EQ(settings->manual_servers[0], *b);
  }

  // A blank name touches nothing, not even a missing settings file.
  testing::TempFolders fresh;
  EXPECT_FALSE(add_manual_server(NewManualServer{"", "h", std::nullopt, "", ""}));
  EXPECT_FALSE(std::filesystem::exists(fresh.config()));
}

}  // namespace
}  // namespace tarnavel::app
