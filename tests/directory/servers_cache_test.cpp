/*
 * Checks the on-disk cache of server listings by putting raw bytes into a temporary config folder,
 * calling the load or save function, and comparing the parsed listings or the exact bytes left
 * behind. The fixture and the code under test meet only at the path of that one file. Loading is
 * not purely a read: it can rewrite the file when it finds retired addresses, so several tests
 * also check what the file holds after a load.
 */
#include "directory/servers_cache.hpp"

#include "platform/fs/atomic_file.hpp"
#include "app/temp_folders.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace tarnavel::directory {
namespace {

namespace fs = std::filesystem;

class ServersCache : public ::testing::Test {
 protected:
  fs::path file() const { return folders.config() / "servers_cache.json"; }
  // The stream is a temporary, so it is flushed and closed at the end of its statement, before a
  // test goes on to load the file. Binary mode keeps newlines and invalid UTF-8 exactly as given.
  void write(const std::string& bytes) {
    fs::create_directories(folders.config());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  // Dereferences the read result unchecked, so the file has to exist by the time this is called.
  std::string bytes() const { return *platform::fs::read_whole_file(file()); }
  app::testing::TempFolders folders;
};

TEST_F(ServersCache, NoFileGivesAnEmptyListAndCreatesNone) {
  auto cached = load_servers_cache();
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->empty());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(servers_cache_path(), file());
}

TEST_F(ServersCache, EmptyListIsTwoBytesAndCreatesTheFolders) {
  // Nothing has created the config folder yet, so the save has to do it.
  ASSERT_TRUE(save_servers_cache({}));
  EXPECT_EQ(bytes(), "[]");
  write("[]\n");
  auto cached = load_servers_cache();
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->empty());
}

TEST_F(ServersCache, BadFilesFailAndStayUntouched) {
  // In the first case the brackets are columns 1 and 2, the space is 3 and the x is 4, hence
  // column 4 in the message.
  const std::pair<std::string, std::string> cases[] = {
      {"[] x", "trailing characters at line 1 column 4"},
      {"[\"\xff\"]", "stream did not contain valid UTF-8"},
      {R"([{"id":"s","name":"n","minecraftVersion":"1","loader":"l"}])", "missing field `manifestUrl`"},
  };
  for (const auto& [content, message] : cases) {
    write(content);
    auto cached = load_servers_cache();
    ASSERT_FALSE(cached);
    EXPECT_TRUE(cached.error().message().starts_with(message)) << cached.error().message();
    EXPECT_EQ(bytes(), content);
  }
}

TEST_F(ServersCache, WrittenInThePrettyForm) {
  // The comparison below is byte for byte, so the indentation, key order and final newline of this
  // file all count.
  std::string golden = *platform::fs::read_whole_file(fs::path(TARNAVEL_SOURCE_DIR) /
                                                      "tests/directory/servers_cache_pretty.json");
  write(
      R"([{"id":"s1","name":"One","minecraftVersion":"1.20.1","loader":"forge","manifestUrl":"https://h.example/m.json"},)"
      R"({"id":"s2","name":"Two","description":"d","bannerUrl":"https://h.example/b.png","tags":["pvp"],)"
      R"("minecraftVersion":"1.21","loader":"fabric","manifestUrl":"https://h.example/2.json","visibility":"public",)"
      R"("isOwner":true,"isAdmin":true,"sourceDirectory":"https://a.example","unknown":{"x":1}}])");
  auto cached = load_servers_cache();
  ASSERT_TRUE(cached) << cached.error().message();
  ASSERT_TRUE(save_servers_cache(*cached));
  EXPECT_EQ(bytes(), golden);
}

TEST_F(ServersCache, RetiredAddressesAreRewrittenOnce) {
  const auto& retired = tarnavel::app::production_endpoints().maker.retired_addresses;
  // Index 1 needs at least two retired addresses in the endpoint table. The old form uses http and
  // the expected one https, so the scheme changes along with the host.
  const std::string old_dir = "http://" + retired[1].retired;
  write(R"([{"id":"s","name":"n","minecraftVersion":"1","loader":"l","manifestUrl":")" + old_dir +
        R"(/m.json","sourceDirectory":")" + old_dir + R"(","bannerUrl":")" + old_dir + R"(/b"}])");
  auto first = load_servers_cache();
  ASSERT_TRUE(first) << first.error().message();
  const std::string now = "https://" + retired[1].successor;
  EXPECT_EQ(first->at(0).manifest_url, now + "/m.json");
  EXPECT_EQ(first->at(0).source_directory, now);
  EXPECT_EQ(first->at(0).banner_url, now + "/b");
  // No save was called, so these bytes come from the load itself.
  const std::string rewritten = bytes();
  EXPECT_EQ(rewritten, app::server_listings_pretty_json(*first));

  // Moving the file an hour into the past makes a second rewrite show up in its timestamp, however
  // coarse the clock is. The stamp is read back because the file system may round it.
  fs::last_write_time(file(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto stamp = fs::last_write_time(file());
  auto second = load_servers_cache();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(bytes(), rewritten);
  EXPECT_EQ(fs::last_write_time(file()), stamp);
}

TEST_F(ServersCache, OverlappingSavesLeaveOneWholeFile) {
  std::vector<app::ServerListing> a(50), b(3);
  // Fifty names of 200 bytes make a file of over 10,000 bytes against a very short one, so a
  // mixture would fail to parse or equal neither list.
  for (auto& l : a) l.name = std::string(200, 'a');
  for (auto& l : b) l.name = "b";
  std::thread t1([&] {
    for (int i = 0; i < 20; ++i) (void)save_servers_cache(a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 20; ++i) (void)save_servers_cache(b);
  });
  t1.join();
  t2.join();
  auto cached = load_servers_cache();
  ASSERT_TRUE(cached) << cached.error().message();
  EXPECT_TRUE(*cached == a || *cached == b);
}

}  // namespace
}  // namespace tarnavel::directory
