#include "platform/fs/dir_handle.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "temp_dir.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// A temporary folder with a few helpers for what is in it.
struct Tree : testing::TempDir {
  void put(const stdfs::path& rel, const std::string& content) {
    stdfs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << content;
  }
  std::string read(const stdfs::path& rel) const {
    std::ifstream in(root / rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names(const stdfs::path& rel) const { return testing::names_in(root / rel); }
};

// A folder of our own below a base: made where missing (telling so), opened
// where it is, and refused, named with where it leads, where a link stands
// in its place or on the way to it; nothing is made through the link.
TEST(DirHandle, AnOwnFolderIsNeverReachedThroughALink) {
  Tree t;
  t.put("player/keep.txt", "k");
  bool made = false;
  ASSERT_TRUE(open_own_folder(t.root / "data", "store/sha1", true, &made));
  EXPECT_TRUE(made);
  auto again = open_own_folder(t.root / "data", "store/sha1", true, &made);
  ASSERT_TRUE(again);
  EXPECT_FALSE(made);
  EXPECT_EQ(again->path(), t.root / "data" / "store" / "sha1");
  EXPECT_FALSE(open_own_folder(t.root / "data", "removed-files"));
  stdfs::create_directory_symlink(t.root / "player", t.root / "data" / "claims");
  stdfs::create_directory_symlink(t.root / "player", t.root / "data" / "linked");
  const std::pair<const char*, const char*> cases[] = {{"claims", "claims"}, {"linked/sha1", "linked"}};
  for (const auto& [relative, link] : cases) {
    for (const bool make : {false, true}) {
      auto refused = open_own_folder(t.root / "data", relative, make);
      ASSERT_FALSE(refused) << relative;
      EXPECT_EQ(refused.error().message(), (t.root / "data" / link).string() + " is a link to " +
                                               (t.root / "player").string() +
                                               ", not a folder; nothing is written or removed through it");
      const NotAFolder* detail = refused.error().detail<NotAFolder>();
      ASSERT_NE(detail, nullptr);
      EXPECT_EQ(detail->where, stdfs::path(link));
      EXPECT_TRUE(detail->link);
    }
  }
  EXPECT_EQ(t.names("player"), std::vector<std::string>{"keep.txt"});
}

// A folder opened once stays that folder: swapping it for a link afterwards
// does not redirect what is written through the handle, and a walk started
// afterwards meets the link and refuses it.
TEST(DirHandle, ALinkPlantedAfterOpeningRedirectsNothing) {
  Tree t;
  t.put("outside/keep.txt", "k");
  auto top = DirHandle::open(t.root / "game");
  ASSERT_FALSE(top);  // not there yet
  stdfs::create_directories(t.root / "game");
  top = DirHandle::open(t.root / "game");
  ASSERT_TRUE(top) << error_string(top.error());
  auto sub = top->open_below("mods/./deep", true);
  ASSERT_TRUE(sub) << error_string(sub.error());

  stdfs::rename(t.root / "game/mods/deep", t.root / "game/mods/moved");
  stdfs::create_directory_symlink(t.root / "outside", t.root / "game/mods/deep");
  auto file = sub->replace_file("x.jar");
  ASSERT_TRUE(file) << error_string(file.error());
  ASSERT_TRUE(file->write("new"));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(t.read("game/mods/moved/x.jar"), "new");
  EXPECT_EQ(t.names("outside"), (std::vector<std::string>{"keep.txt"}));

  struct Case {
    stdfs::path walk;
    bool make;
    std::string where;
    bool link;
  };
  t.put("game/mods/file.jar", "f");
  const Case cases[] = {
      {"mods/deep", false, "mods/deep", true},
      {"mods/deep/more", true, "mods/deep", true},
      {"mods/file.jar/x", true, "mods/file.jar", false},
  };
  for (const Case& c : cases) {
    auto walked = top->open_below(c.walk, c.make);
    ASSERT_FALSE(walked) << c.walk;
    const NotAFolder* d = walked.error().detail<NotAFolder>();
    ASSERT_NE(d, nullptr) << error_string(walked.error());
    EXPECT_EQ(d->where, c.where);
    EXPECT_EQ(d->link, c.link);
  }
  EXPECT_FALSE(top->open_below("mods/../.."));
  EXPECT_FALSE(top->open_below("/tmp"));
  EXPECT_EQ(t.names("outside"), (std::vector<std::string>{"keep.txt"}));
}

// Entries are seen as themselves: a link is listed as a link, cannot be
// opened as a file, is removed as a link, and a new file takes its place
// without writing to its target. An uncommitted file leaves nothing behind.
TEST(DirHandle, LinksAreListedRemovedAndReplacedAsLinks) {
  Tree t;
  t.put("outside/target.txt", "theirs");
  t.put("game/plain.txt", "p");
  stdfs::create_directories(t.root / "game/sub");
  stdfs::create_symlink(t.root / "outside/target.txt", t.root / "game/file-link");
  stdfs::create_directory_symlink(t.root / "outside", t.root / "game/dir-link");
  auto game = DirHandle::open(t.root / "game");
  ASSERT_TRUE(game);

  auto listed = game->entries();
  ASSERT_TRUE(listed);
  std::vector<std::pair<std::string, EntryKind>> kinds;
  for (const auto& e : *listed) kinds.emplace_back(e.name, e.kind);
  std::ranges::sort(kinds);
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, EntryKind>>{{"dir-link", EntryKind::link},
                                                                   {"file-link", EntryKind::link},
                                                                   {"plain.txt", EntryKind::file},
                                                                   {"sub", EntryKind::folder}}));
  EXPECT_EQ(*game->kind_of("nothing"), EntryKind::missing);
  EXPECT_FALSE(game->open_file("file-link"));
  EXPECT_FALSE(game->open_file("sub"));
  EXPECT_TRUE(game->open_file("plain.txt"));

  auto replaced = game->replace_file("file-link");
  ASSERT_TRUE(replaced);
  ASSERT_TRUE(replaced->write("ours"));
  ASSERT_TRUE(replaced->commit());
  EXPECT_FALSE(stdfs::is_symlink(stdfs::symlink_status(t.root / "game/file-link")));
  EXPECT_EQ(t.read("game/file-link"), "ours");
  EXPECT_EQ(t.read("outside/target.txt"), "theirs");

  EXPECT_TRUE(game->remove_file("dir-link"));
  EXPECT_FALSE(game->remove_empty_folder("nothing"));
  {
    auto dropped = game->replace_file("never.txt");
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write("half"));
  }
  EXPECT_EQ(t.names("game"), (std::vector<std::string>{"file-link", "plain.txt", "sub"}));
  EXPECT_EQ(t.names("outside"), (std::vector<std::string>{"target.txt"}));
  EXPECT_NE(TempName::next("a").str(), TempName::next("a").str());
}

// A leftover of a killed writer: a name of the scheme nobody holds.
std::string leftover_name(const std::string& name) { return TempName::next(name).str(); }

// A file is put in place under its name whatever was there: the link, the
// other hard link and leftovers of killed writers beside it: the link and
// the hard link keep what they lead to, the leftovers go at the next sweep;
// a 255-byte name still fits.
TEST(NewFile, ReplacesTheNameAndNothingItLeadsTo) {
  Tree t;
  t.put("outside/theirs.jar", "theirs");
  t.put("game/hard.jar", "shared");
  ASSERT_EQ(::link((t.root / "game/hard.jar").c_str(), (t.root / "other-instance.jar").c_str()), 0);
  stdfs::create_symlink(t.root / "outside/theirs.jar", t.root / "game/linked.jar");
  t.put("game/big.jar", "old");
  const std::string long_name = std::string(251, 'n') + ".jar";
  auto game = DirHandle::open(t.root / "game");
  ASSERT_TRUE(game);

  struct Case {
    std::string name;
    std::string content;
  };
  for (const Case& c : {Case{"hard.jar", "new-hard"}, Case{"linked.jar", "new-linked"}, Case{"big.jar", "new-big"},
                        Case{long_name, "long"}}) {
    SCOPED_TRACE(c.name);
    // Leftovers of killed writers beside the target.
    for (int n = 0; n < 2; ++n) t.put("game/" + leftover_name(c.name), "leftover");
    auto file = game->replace_file(c.name);
    ASSERT_TRUE(file) << error_string(file.error());
    EXPECT_LE(file->temp_path().filename().native().size(), kNameMax);
    ASSERT_TRUE(file->write(c.content));
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(t.read("game/" + c.name), c.content);
    remove_stale_temporaries(*game);
  }
  EXPECT_EQ(t.read("other-instance.jar"), "shared");
  EXPECT_EQ(t.read("outside/theirs.jar"), "theirs");
  EXPECT_FALSE(stdfs::is_symlink(stdfs::symlink_status(t.root / "game/linked.jar")));
  std::vector<std::string> expected = {"big.jar", "hard.jar", "linked.jar", long_name};
  std::ranges::sort(expected);
  EXPECT_EQ(t.names("game"), expected);
}

// A write that fails (here: past the file size limit, as on a full disk)
// keeps the old file whole, removes the temporary and names the target.
TEST(NewFile, AFailedWriteKeepsTheOldFile) {
  Tree t;
  t.put("game/big.jar", std::string(1000, 'o'));
  auto game = DirHandle::open(t.root / "game");
  ASSERT_TRUE(game);
  auto file = game->replace_file("big.jar");
  ASSERT_TRUE(file);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto wrote = file->write(std::string(64 * 1024, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  ASSERT_FALSE(wrote);
  EXPECT_EQ(error_string(wrote.error()), "cannot write " + (t.root / "game/big.jar").string() + ": File too large");
  file->discard();
  EXPECT_EQ(t.read("game/big.jar"), std::string(1000, 'o'));
  EXPECT_EQ(t.names("game"), std::vector<std::string>{"big.jar"});

  auto missing = NewFile::replace(t.root / "nowhere/x.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_string(missing.error()),
            "cannot create " + (t.root / "nowhere/x.jar").string() + ": No such file or directory");
}

// A new file made in a folder kept open by its owners uses that folder's
// descriptor: committing, discarding and a failed create all leave it open
// for the next file, and the file keeps the folder open while it lives.
TEST(NewFile, AKeptFolderStaysOpenForTheNextFile) {
  Tree t;
  t.put("game/old.jar", "old");
  auto opened = DirHandle::open(t.root / "game");
  ASSERT_TRUE(opened);
  auto folder = std::make_shared<const DirHandle>(std::move(*opened));
  const int fd = folder->fd();

  auto kept = NewFile::replace_in(folder, "old.jar");
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->write("new"));
  ASSERT_TRUE(kept->commit());
  auto dropped = NewFile::replace_in(folder, "dropped.jar");
  ASSERT_TRUE(dropped);
  dropped->discard();
  auto failed = NewFile::replace_in(folder, "nowhere/x.jar");
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_string(failed.error()),
            "cannot create " + (t.root / "game/nowhere/x.jar").string() + ": No such file or directory");
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);

  auto last = NewFile::replace_in(folder, "last.jar");
  ASSERT_TRUE(last);
  folder.reset();
  ASSERT_TRUE(last->write("last"));
  ASSERT_TRUE(last->commit());
  EXPECT_EQ(t.read("game/old.jar"), "new");
  EXPECT_EQ(t.read("game/last.jar"), "last");
  EXPECT_EQ(t.names("game"), (std::vector<std::string>{"last.jar", "old.jar"}));
  // The folder closes with the last file that holds it.
  *kept = NewFile();
  *dropped = NewFile();
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  *last = NewFile();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace platform::fs
