#include "corvane/net/known_good_record.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/net/file_check.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/store/file_store.hpp"

namespace corvane::net {
namespace {

namespace fs = std::filesystem;

class KnownGoodFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("known-good-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st;
  }
  // A clock reading well after the file's change time, as when the file
  // was last changed long before it was checked.
  static timespec later(const struct stat& st) { return timespec{st.st_ctim.tv_sec + 10, 0}; }
  fs::path dir_;
};

constexpr const char* kSha = "0123456789abcdef0123456789abcdef01234567";

TEST_F(KnownGoodFiles, ARecordHandsOnOnlyFilesNotedForGoodOrConfirmed) {
  const fs::path checked = write("checked", "a");
  const fs::path fresh = write("fresh", "b");
  const fs::path written = write("written", "c");
  const fs::path after = write("after", "d");
  KnownGood known;
  known.add(checked, kSha, stat_of(checked), later(stat_of(checked)));
  // Changed in the very clock tick it was read in: held now, not handed on.
  known.add(fresh, kSha, stat_of(fresh), stat_of(fresh).st_ctim);
  known.add(written, kSha, stat_of(written));
  // Its metadata read after the hash: a change in between would go unseen.
  known.add(after, kSha);
  for (const auto& p : {checked, fresh, written, after}) EXPECT_TRUE(known.holds(p, kSha)) << p;
  EXPECT_FALSE(known.holds(checked, "ffff"));
  std::vector<std::string> kept;
  for (const auto& f : known.lasting()) kept.push_back(f.path);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{checked.native(), written.native()}));

  // The next preparation holds the adopted files while unchanged, and hands
  // on only those it asked about and found the same.
  KnownGood next;
  next.adopt(known.lasting());
  EXPECT_TRUE(next.lasting().empty());
  EXPECT_TRUE(next.holds(written, kSha));
  ASSERT_EQ(next.lasting().size(), 1u);
  EXPECT_EQ(next.lasting()[0].path, written.native());
  // Its record needs writing only when it would differ from what was
  // adopted: a file unconfirmed, or one noted anew.
  EXPECT_FALSE(next.as_adopted());
  KnownGood again;
  again.adopt(next.lasting());
  EXPECT_FALSE(again.as_adopted());
  EXPECT_TRUE(again.holds(written, kSha));
  EXPECT_TRUE(again.as_adopted());
  EXPECT_TRUE(again.holds(written, kSha));
  EXPECT_TRUE(again.as_adopted());
  again.add(written, kSha, stat_of(written));
  EXPECT_FALSE(again.as_adopted());

  // An edit in place to the same size with the modification time put back
  // still moves the change time: the file is no longer held.
  struct stat before = stat_of(checked);
  ::usleep(20000);
  write("checked", "z");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, checked.c_str(), times, 0), 0);
  EXPECT_EQ(stat_of(checked).st_size, before.st_size);
  EXPECT_FALSE(next.holds(checked, kSha));
}

// A file the voucher (the store) vouches for as it is needs no record of
// the folder's own: it is held and confirmed, but never handed on, and a
// record that still lists it is written anew without it.
TEST_F(KnownGoodFiles, FilesTheVoucherVouchesForAreLeftToIt) {
  const fs::path linked = write("linked", "a");
  const fs::path own = write("own", "b");
  const struct stat vouched = stat_of(linked);
  auto voucher = [vouched](const std::string& sha1, const platform::fs::FileIdentity& identity) {
    return sha1 == kSha && identity == platform::fs::identity_of(vouched);
  };
  KnownGood known;
  known.vouch_with(voucher);
  EXPECT_FALSE(known.confirmed(linked.native(), kSha));
  EXPECT_TRUE(known.holds(linked, kSha));
  EXPECT_FALSE(known.holds(own, kSha));
  known.add(own, kSha, stat_of(own));
  EXPECT_TRUE(known.confirmed(linked.native(), kSha));
  EXPECT_TRUE(known.confirmed(own.native(), kSha));
  EXPECT_FALSE(known.confirmed(own.native(), "ffff"));
  ASSERT_EQ(known.lasting().size(), 1u);
  EXPECT_EQ(known.lasting()[0].path, own.native());

  const auto identity = [](const struct stat& st) { return platform::fs::identity_of(st); };
  KnownGood next;
  next.vouch_with(voucher);
  next.adopt({KnownFile{linked.native(), identity(stat_of(linked)), kSha},
              KnownFile{own.native(), identity(stat_of(own)), kSha}});
  EXPECT_TRUE(next.holds(linked, kSha));
  EXPECT_TRUE(next.holds(own, kSha));
  EXPECT_FALSE(next.as_adopted());
  ASSERT_EQ(next.lasting().size(), 1u);
  KnownGood again;
  again.vouch_with(voucher);
  again.adopt(next.lasting());
  EXPECT_TRUE(again.holds(linked, kSha));
  EXPECT_TRUE(again.holds(own, kSha));
  EXPECT_TRUE(again.as_adopted());
}

// With the shared store as the voucher: an adopted file that is now the
// store's own checked file is confirmed and then left to the store, asked
// about the file as the record notes it.
TEST_F(KnownGoodFiles, AnAdoptedFileTheStoreHoldsIsLeftToTheStore) {
  const fs::path game = dir_ / "game";
  fs::create_directories(game);
  const fs::path linked = game / "linked";
  std::ofstream(linked, std::ios::binary) << "a";
  ::chmod(linked.c_str(), 0644);
  const fs::path own = write("own", "b");
  auto store = platform::store::FileStore::at(dir_ / "store");
  ASSERT_TRUE(store);
  auto folder = platform::fs::DirHandle::open(game);
  ASSERT_TRUE(folder);
  ASSERT_EQ(store->adopt(kSha, *folder, "linked", stat_of(linked)).outcome, platform::store::FileStore::Outcome::done);
  KnownGood known;
  known.vouch_with([store](const std::string& sha1, const platform::fs::FileIdentity& identity) {
    return store->vouches(sha1, identity);
  });
  known.adopt({KnownFile{linked.native(), platform::fs::identity_of(stat_of(linked)), kSha},
               KnownFile{own.native(), platform::fs::identity_of(stat_of(own)), kSha}});
  EXPECT_TRUE(known.holds(linked, kSha));
  EXPECT_TRUE(known.holds(own, kSha));
  ASSERT_EQ(known.lasting().size(), 1u);
  EXPECT_EQ(known.lasting()[0].path, own.native());
}

TEST_F(KnownGoodFiles, ACheckTrustsTheRecordAndNotesWhatItHashed) {
  const std::string content = "asset";
  const fs::path p = write("asset", content);
  game::DownloadFile file;
  file.path = p.native();
  file.sha1 = "8e5b0e2b6e5f0ff8b05dc3b9b3a0e1fb3c6e7e5d";  // not the content's
  KnownGood known;
  EXPECT_EQ(check_download_file(file, &known, &known), Found::differing);
  // A record saying the file holds that digest is believed while it is the
  // same file: such a file is not read.
  known.adopt({KnownFile{p.native(), platform::fs::identity_of(stat_of(p)), file.sha1}});
  EXPECT_EQ(check_download_file(file, &known, &known), Found::matching);
  // Written again with the same content, a tick of the clock later.
  ::usleep(20000);
  write("asset", content);
  EXPECT_EQ(check_download_file(file, &known, &known), Found::differing);
}

TEST_F(KnownGoodFiles, TheRecordRoundTripsAndAnythingElseReadsAsEmpty) {
  std::vector<KnownFile> files;
  for (int i = 0; i < 3; ++i)
    files.push_back(KnownFile{"/game/assets/objects/" + std::to_string(i),
                              platform::fs::FileIdentity{7, std::uint64_t(100 + i), 1000 * i,
                                                         platform::fs::nanoseconds_of(timespec{1700000000, 5}),
                                                         platform::fs::nanoseconds_of(timespec{1700000001, 999999999})},
                              kSha});
  const std::string bytes = encode_known_good("1.0", files);
  auto back = decode_known_good("1.0", bytes);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].path, files[i].path);
    EXPECT_EQ(back[i].sha1, files[i].sha1);
    EXPECT_EQ(back[i].identity.inode, files[i].identity.inode);
    EXPECT_EQ(back[i].identity.size, files[i].identity.size);
    EXPECT_EQ(platform::fs::timespec_of(back[i].identity.changed_ns).tv_nsec, 999999999);
  }
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 1;
  const struct {
    const char* what;
    std::string program;
    std::string bytes;
  } refused[] = {
      {"another version", "1.1", bytes},
      {"cut short", "1.0", bytes.substr(0, bytes.size() - 1)},
      {"one byte changed", "1.0", flipped},
      {"empty", "1.0", ""},
      {"something else", "1.0", std::string(200, 'x')},
  };
  for (const auto& r : refused) EXPECT_TRUE(decode_known_good(r.program, r.bytes).empty()) << r.what;

  const fs::path record = known_good_record(dir_ / "records", "/game");
  EXPECT_NE(record, known_good_record(dir_ / "records", "/other-game"));
  EXPECT_TRUE(read_known_good(record, "1.0").empty());
  fs::create_directories(record.parent_path());
  ASSERT_TRUE(write_known_good(record, "1.0", files));
  EXPECT_EQ(read_known_good(record, "1.0").size(), 3u);
  EXPECT_TRUE(read_known_good(record, "1.1").empty());
}

}  // namespace
}  // namespace corvane::net
