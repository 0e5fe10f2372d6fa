#include "app/instances.hpp"
#include "app/failure_kinds.hpp"
#include "app/game_folders.hpp"

#include "platform/fs/atomic_file.hpp"
#include "platform/fs/own_mounts.hpp"
#include "platform/json/json.hpp"
#include "platform/json/shape.hpp"
#include "other_claimant.hpp"
#include "temp_folders.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace tarnavel::app {
namespace {

namespace fs = std::filesystem;

std::string record(const std::string& name, const std::string& tail = R"("mods":3)",
                   const std::string& source = R"("modrinth")") {
  return R"({"slug":"s","name":")" + name + R"(","version":"1","source":)" + source +
         R"(,"sourceId":"p","mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15","gameDir":"/g",)" + tail +
         "}";
}

void put(const fs::path& data, const std::string& folder, const std::string& text) {
  ASSERT_TRUE(platform::fs::write_file_atomic(data / "instances" / folder / "instance.json", text));
}

TEST(Instances, ListingSkipsBadFoldersAndSortsByNameBytes) {
  testing::TempFolders t;
  EXPECT_EQ(*write_instance_listing(*pack_instances()), "[]");

  fs::path d = t.data();
  put(d, "beta", record("beta"));
  put(d, "Alpha", record("Alpha", R"("mods":0,"extra":{"k":[1]})"));
  put(d, "alpha", record("alpha", R"("iconUrl":null,"mods":18446744073709551615)"));
  put(d, "array", R"(["s","array","1",{"modrinth":null},"p","1","f","0","https://i/x.png","/g",1])");
  put(d, "empty", "");
  put(d, "notjson", "hello");
  put(d, "nomods", record("nomods", R"("iconUrl":"x")"));
  put(d, "negative", record("negative", R"("mods":-1)"));
  put(d, "fraction", record("fraction", R"("mods":1.5)"));
  put(d, "twice", record("twice", R"("mods":1,"name":"again")"));
  put(d, "capital", record("capital", R"("mods":1)", R"("CurseForge")"));
  put(d, "objectone", record("objectone", R"("mods":1)", R"({"modrinth":1})"));
  put(d, "short", R"(["s","short","1","modrinth","p","1","f","0",null,"/g"])");
  put(d, "badutf8", record("bad\xff"));
  fs::create_directories(d / "instances" / "nofile");
  ASSERT_TRUE(platform::fs::write_file_atomic(d / "instances" / "plain.json", record("plain")));

  auto list = pack_instances();
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& i : *list) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "array", "beta"}));
  EXPECT_EQ((*list)[0].icon_url, std::nullopt);
  EXPECT_EQ((*list)[2].source, PackSource::modrinth);
  EXPECT_EQ(*serialize_instance_info((*list)[0]),
            R"({"slug":"s","name":"Alpha","version":"1","source":"modrinth","sourceId":"p","mcVersion":"1.20.1",)"
            R"("loader":"fabric","loaderVersion":"0.15","iconUrl":null,"gameDir":"/g","mods":0})");
  EXPECT_EQ(*deserialize_instance_info(*serialize_instance_info_pretty((*list)[1])), (*list)[1]);

  InstanceInfo bad = (*list)[0];
  bad.game_dir = "/g\xff";
  EXPECT_EQ(serialize_instance_info(bad).error().message(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(*instance_info_result_to_json((*list)[0]), *serialize_instance_info((*list)[0]));
  EXPECT_EQ(instance_info_result_to_json(platform::fail("disk full")).error().message(), "disk full");
}

TEST(Instances, DeleteSlugRules) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {std::string(129, 'a'), false},
      {std::string(128, 'a'), true},
      {"my_pack-1", true},
      {"a/b", false},
      {"a\\b", false},
      {"..", false},
      {"a b", false},
      {"\xC3\xA9", false},
      {"server-alpha", true},
  };
  for (const auto& [slug, valid] : cases) EXPECT_EQ(is_valid_instance_slug(slug), valid) << slug;

  testing::TempFolders t;
  EXPECT_EQ(pack_delete_instance("a/b").error().message(), "invalid instance slug");
  EXPECT_TRUE(pack_delete_instance("missing"));

  put(t.data(), "keep", record("keep"));
  put(t.data(), "gone", record("gone"));
  ASSERT_TRUE(platform::fs::write_file_atomic(t.data() / "instances" / "server-alpha" / "mods" / "m.jar", "x"));
  ASSERT_TRUE(platform::fs::write_file_atomic(t.data() / "packs" / "gone" / "f", "x"));
  ASSERT_TRUE(pack_delete_instance("gone"));
  ASSERT_TRUE(pack_delete_instance("server-alpha"));
  wait_for_deletions();
  EXPECT_FALSE(fs::exists(t.data() / "instances" / "gone"));
  EXPECT_FALSE(fs::exists(t.data() / "instances" / "server-alpha"));
  EXPECT_TRUE(fs::exists(t.data() / "packs" / "gone" / "f"));
  ASSERT_EQ(pack_instances()->size(), 1u);
  EXPECT_EQ(pack_instances()->front().name, "keep");

  t.set("HOME", std::nullopt);
  t.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(pack_instances().error().message(), "cannot locate app data dir");
  EXPECT_EQ(pack_delete_instance("keep").error().message(), "cannot locate app data dir");
}

// Deleting an instance whose game is being prepared or runs is refused and
// removes nothing; the listing counts the worlds the instance holds (its
// "saves" folders, not a link or a file there).
TEST(Instances, AnInstanceWhoseGameRunsIsNotDeletedAndItsWorldsAreCounted) {
  testing::TempFolders t;
  const fs::path folder = t.data() / "instances" / "mine";
  const fs::path game = folder / "minecraft";
  put(t.data(), "mine",
      R"({"slug":"mine","name":"Mine","version":"1","source":"modrinth","sourceId":"p",)"
      R"("mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15","gameDir":")" +
          game.string() + R"(","mods":0})");
  ASSERT_TRUE(platform::fs::write_file_atomic(game / "saves" / "My World" / "level.dat", "w"));
  ASSERT_TRUE(platform::fs::write_file_atomic(game / "saves" / "Other" / "level.dat", "w"));
  ASSERT_TRUE(platform::fs::write_file_atomic(game / "saves" / "notes.txt", "n"));
  fs::create_directory_symlink(t.data(), game / "saves" / "linked");
  auto listing = write_instance_listing(*pack_instances());
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->ends_with(R"("mods":0,"worlds":2}])")) << *listing;
  // The answer of pack_instances fits the shape it declares.
  auto written = platform::json::parse(*listing);
  ASSERT_TRUE(written);
  EXPECT_EQ(platform::json::shape_faults(instance_listing_shape(), *written, "listing"), std::vector<std::string>{});

  {
    auto claim = claim_game_folder(game);
    ASSERT_TRUE(claim);
    EXPECT_FALSE(claim_game_folder(game / "."));
    auto refused = pack_delete_instance("mine");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "cannot delete instance mine while its game runs");
    EXPECT_TRUE(fs::exists(game / "saves" / "My World" / "level.dat"));
  }
  ASSERT_TRUE(pack_delete_instance("mine"));
  EXPECT_FALSE(fs::exists(folder));
  wait_for_deletions();
}

// A refused deletion names what holds the instance's folder, whether this
// process or another holds it: its game, a deletion of it already under
// way (one removed in place, still listed), or an install into it. Nothing
// is removed, and the instance stays listed.
TEST(Instances, ARefusedDeletionNamesWhatHoldsTheFolder) {
  testing::TempFolders t;
  const fs::path folder = t.data() / "instances" / "mine";
  put(t.data(), "mine", record("mine"));
  ASSERT_TRUE(platform::fs::write_file_atomic(folder / "saves" / "W" / "level.dat", "w"));
  struct Case {
    ClaimKind holder;
    std::string text;
    std::string kind;
  };
  for (const Case& c :
       {Case{ClaimKind::game, "cannot delete instance mine while its game runs", "game-running"},
        Case{ClaimKind::deletion, "cannot delete instance mine: this folder is still being deleted", "being-deleted"},
        Case{ClaimKind::install, "cannot delete instance mine: an install into this folder is under way",
             "being-installed"}}) {
    SCOPED_TRACE(c.kind);
    const auto refused = [&](const std::string& who) {
      auto got = pack_delete_instance("mine");
      ASSERT_FALSE(got) << who;
      EXPECT_EQ(got.error().message(), c.text) << who;
      EXPECT_EQ(failure_of(got.error()).kind, c.kind) << who;
      EXPECT_TRUE(fs::exists(folder / "saves" / "W" / "level.dat")) << who;
      EXPECT_EQ(pack_instances()->size(), 1u) << who;
    };
    {
      auto held = claim_game_folder(folder / "minecraft", c.holder);
      ASSERT_TRUE(held);
      refused("this process");
    }
    testing::OtherClaimant other(folder, c.holder);
    ASSERT_TRUE(other.claimed);
    refused("another process");
  }
  ASSERT_TRUE(pack_delete_instance("mine"));
  wait_for_deletions();
  EXPECT_FALSE(fs::exists(folder));
}

// A gate on each removal: the test holds a deletion part way, looks, and
// lets it go on.
class RemovalGate {
 public:
  RemovalGate() {
    set_removal_pace([this] {
      std::unique_lock hold(mu_);
      ++reached_;
      cv_.notify_all();
      cv_.wait(hold, [&] { return open_; });
    });
  }
  ~RemovalGate() {
    open();
    wait_for_deletions();
    set_removal_pace({});
  }
  void wait_reached() {
    std::unique_lock hold(mu_);
    cv_.wait(hold, [&] { return reached_ > 0; });
  }
  void open() {
    std::lock_guard hold(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int reached_ = 0;
  bool open_ = false;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  return out;
}

// A deletion answers once the instance has left the list, and its folder
// stays claimed while the removal goes on out of sight: a Play, a sync or
// an install of it is refused until it is gone, and nothing of it is left
// then (the folder's links to the store go as they did).
TEST(Instances, ADeletionLeavesTheListAtOnceAndClaimsTheFolderUntilItIsGone) {
  testing::TempFolders t;
  const fs::path folder = t.data() / "instances" / "big";
  put(t.data(), "big",
      R"({"slug":"big","name":"Big","version":"1","source":"modrinth","sourceId":"p",)"
      R"("mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15","gameDir":")" +
          folder.string() + R"(","mods":0})");
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(platform::fs::write_file_atomic(folder / "saves" / "W" / ("r" + std::to_string(i)), "r"));
  put(t.data(), "other", record("other"));
  std::optional<InstanceDeletion> answer;
  {
    RemovalGate gate;
    auto deleted = pack_delete_instance("big");
    ASSERT_TRUE(deleted);
    answer = *deleted;
    gate.wait_reached();
    EXPECT_FALSE(fs::exists(folder));
    ASSERT_EQ(pack_instances()->size(), 1u);
    EXPECT_EQ(pack_instances()->front().name, "other");
    EXPECT_FALSE(claim_game_folder(folder));
    EXPECT_TRUE(game_running_in(folder));
    EXPECT_EQ(names_in(t.data() / "instances-being-deleted").size(), 1u);
    EXPECT_EQ(pack_delete_instance("big")->kept, std::vector<KeptPlace>{});
  }
  EXPECT_EQ(answer->kept, std::vector<KeptPlace>{});
  EXPECT_EQ(platform::json::encode(*answer), R"({"kept":[]})");
  EXPECT_EQ(names_in(t.data() / "instances-being-deleted"), std::vector<std::string>{});
  EXPECT_FALSE(game_running_in(folder));
  EXPECT_TRUE(claim_game_folder(folder));
}

// What a run closed or killed part way left (a folder moved out of the list
// and partly removed, or one removed in place) goes at the next start; one
// another process is still removing (its claim held) is left to it, and an
// instance installed anew since is kept.
TEST(Instances, AnUnfinishedRemovalIsFinishedAtTheNextStart) {
  testing::TempFolders t;
  const fs::path away = t.data() / "instances-being-deleted";
  for (const std::string name : {"left.1-2-0", "busy.3-4-0"}) {
    ASSERT_TRUE(platform::fs::write_file_atomic(away / name / "saves" / "W" / "level.dat", "w"));
    ASSERT_TRUE(platform::fs::write_file_atomic(away / name / "mods" / "m.jar", "m"));
  }
  // Removals in place (a folder with mount points below it) leave a note:
  // "half" was part way, "back" was installed anew since, and a note naming
  // no instance is only dropped.
  ASSERT_TRUE(platform::fs::write_file_atomic(t.data() / "instances" / "half" / "saves" / "W" / "level.dat", "w"));
  put(t.data(), "back", record("back"));
  ASSERT_TRUE(platform::fs::write_file_atomic(away / "half.5-6-0.in-place", "half"));
  ASSERT_TRUE(platform::fs::write_file_atomic(away / "back.7-8-0.in-place", "back"));
  ASSERT_TRUE(platform::fs::write_file_atomic(away / "bad.9-9-0.in-place", "../instances/back"));
  auto busy = claim_game_folder(away / "busy.3-4-0", ClaimKind::deletion);
  ASSERT_TRUE(busy);
  finish_deletions_in_background();
  wait_for_deletions();
  EXPECT_EQ(names_in(away), std::vector<std::string>{"busy.3-4-0"});
  EXPECT_FALSE(fs::exists(t.data() / "instances" / "half"));
  EXPECT_EQ(names_in(t.data() / "instances"), std::vector<std::string>{"back"});
  busy->release();
  finish_deletions_in_background();
  wait_for_deletions();
  EXPECT_EQ(names_in(away), std::vector<std::string>{});
  EXPECT_EQ(pack_instances()->size(), 1u);
}

// Mounts below an instance are the player's own places: the listing never
// opens into them, deleting the instance keeps every byte they hold and
// names them, and the instance leaves the list. One mount is a bind mount
// of a worlds folder at "saves", the other a network mount at "saves/nas"
// that never answers (no call may reach it).
TEST(Instances, DeletionKeepsWhatMountsBelowTheInstanceHold) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts need root";
  testing::TempFolders t;
  const fs::path worlds = t.data().parent_path() / "worlds";
  ASSERT_TRUE(platform::fs::write_file_atomic(worlds / "World A" / "level.dat", "a"));
  const auto make = [&](const std::string& slug) {
    const fs::path game = t.data() / "instances" / slug / "minecraft";
    put(t.data(), slug,
        R"({"slug":")" + slug + R"(","name":")" + slug +
            R"(","version":"1","source":"modrinth","sourceId":"p",)"
            R"("mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15","gameDir":")" +
            game.string() + R"(","mods":0})");
    EXPECT_TRUE(platform::fs::write_file_atomic(game / "mods" / "m.jar", "m"));
    fs::create_directories(game / "saves");
    return game;
  };
  const fs::path bound = make("bound"), net = make("net");
  ASSERT_TRUE(platform::fs::write_file_atomic(net / "saves" / "Local" / "level.dat", "l"));
  fs::create_directories(net / "saves" / "nas");
  const std::string said = platform::fs::testing::in_own_mounts([&]() -> std::string {
    if (::mount(worlds.c_str(), (bound / "saves").c_str(), nullptr, MS_BIND, nullptr) != 0) return "no bind mount";
    const int fuse = platform::fs::testing::mount_dead_fuse(net / "saves" / "nas");
    const bool dead = fuse >= 0;  // without FUSE here, "nas" stays a plain folder
    auto listing = write_instance_listing(*pack_instances());
    if (!listing || listing->find(R"("slug":"bound")") == std::string::npos) return "no listing";
    // "bound": its saves is a mount (kept, so no world of it is counted);
    // "net": one world of its own beside the mount.
    if (listing->find(R"("mods":0,"worlds":0},{"slug":"net")") == std::string::npos ||
        !listing->ends_with(dead ? R"("mods":0,"worlds":1}])" : R"("mods":0,"worlds":2}])"))
      return "listing: " + *listing;
    for (const auto& [slug, kept] : {std::pair{"bound", "minecraft/saves"}, std::pair{"net", "minecraft/saves/nas"}}) {
      auto removed = pack_delete_instance(slug);
      if (!removed) return std::string(slug) + ": " + platform::error_string(removed.error());
      wait_for_deletions();
      if (!dead && std::string(slug) == "net") {
        if (!removed->kept.empty()) return "net: kept a plain folder";
        continue;
      }
      // The answer names each place kept and where it is; the mount stays
      // where the player put it.
      const fs::path at = t.data() / "instances" / slug / kept;
      if (removed->kept != std::vector<KeptPlace>{{kept, at.string()}})
        return std::string(slug) + ": kept the wrong places";
      if (kept_mount_note(removed->kept.front().place) != "kept " + std::string(kept) + ": a mount point")
        return "the note";
      auto answer = platform::json::parse(platform::json::encode(*removed));
      if (!answer ||
          !platform::json::shape_faults(platform::json::shape_of<InstanceDeletion>(), *answer, "deletion").empty())
        return "the answer's shape";
      if (fs::exists(t.data() / "instances" / slug / "instance.json")) return std::string(slug) + ": still listed";
    }
    if (fs::exists(bound / "mods") || fs::exists(net / "saves" / "Local")) return "the rest stayed";
    if (!pack_instances()->empty()) return "an instance is still listed";
    if (!names_in(t.data() / "instances-being-deleted").empty()) return "a finished removal left its note";
    std::ifstream world(bound / "saves" / "World A" / "level.dat");
    std::string bytes((std::istreambuf_iterator<char>(world)), std::istreambuf_iterator<char>());
    if (bytes != "a") return "the bind-mounted world was touched";
    // An instance whose folder is itself a mount is refused with a sentence,
    // nothing removed (keeping the mount would keep the whole instance).
    const fs::path mounted = t.data() / "instances" / "mounted";
    fs::create_directories(mounted);
    if (::mount(worlds.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) return "no bind mount of a folder";
    auto refused = pack_delete_instance("mounted");
    if (refused) return "a mounted instance folder was deleted";
    if (refused.error().message() != "cannot delete instance mounted: its folder " + mounted.string() +
                                         " is a mount point; unmount it, then delete the instance")
      return "refusal: " + refused.error().message();
    if (!fs::exists(mounted / "World A" / "level.dat")) return "the mounted folder was touched";
    ::umount2(mounted.c_str(), MNT_DETACH);
    ::umount2((bound / "saves").c_str(), MNT_DETACH);
    if (dead) {
      ::umount2((net / "saves" / "nas").c_str(), MNT_DETACH);
      ::close(fuse);
    }
    return "";
  });
  EXPECT_EQ(said, "");
  EXPECT_TRUE(fs::exists(worlds / "World A" / "level.dat"));
}

// Every file below `folder`, by its place, with what it holds.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    out[fs::relative(e.path(), folder).string()] = std::string((std::istreambuf_iterator<char>(in)),
                                                               std::istreambuf_iterator<char>());
  }
  return out;
}

std::string instance_record(const std::string& slug, const std::string& name, const fs::path& game) {
  return R"({"slug":")" + slug + R"(","name":")" + name + R"(","version":"1","source":"modrinth","sourceId":"p",)" +
         R"("mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15","gameDir":")" + game.string() +
         R"(","mods":0})";
}

std::vector<std::string> listed_slugs() {
  std::vector<std::string> out;
  const auto list = pack_instances();
  for (const InstanceInfo& info : *list) out.push_back(info.slug);
  return out;
}

// A place of the data folder the program removes from, made a link to a
// folder of the player's: a start says so and leaves it alone, a deletion
// is refused naming it while the place of removals is such a link, and
// goes on while only the others are; nothing of the player's goes.
TEST(Instances, APlaceOfOursThatIsALinkIsNeitherFollowedNorEmptied) {
  testing::TempFolders t;
  const fs::path player = t.root / "player";
  ASSERT_TRUE(platform::fs::write_file_atomic(player / "Backup World" / "level.dat", "w"));
  ASSERT_TRUE(platform::fs::write_file_atomic(player / "screenshot.png", "s"));
  // What a start would take for an unfinished removal, were it ours.
  ASSERT_TRUE(platform::fs::write_file_atomic(player / "old.1-2-0" / "saves" / "W" / "level.dat", "o"));
  ASSERT_TRUE(platform::fs::write_file_atomic(player / "gone.3-4-0.in-place", "gone"));
  const auto before = files_below(player);
  const fs::path game = t.data() / "instances" / "mine";
  put(t.data(), "mine", instance_record("mine", "Mine", game));
  ASSERT_TRUE(platform::fs::write_file_atomic(game / "mods" / "m.jar", "m"));
  const char* places[] = {"instances-being-deleted", "removed-files", "store", "game-folders"};
  for (const char* place : places) fs::create_directory_symlink(player, t.data() / place);

  ::testing::internal::CaptureStderr();
  finish_deletions_in_background();
  wait_for_deletions();
  const std::string said = ::testing::internal::GetCapturedStderr();
  for (const char* place : places) {
    const std::string line = (t.data() / place).string() + " is a link to " + player.string() +
                             ", not a folder; nothing is written or removed through it\n";
    EXPECT_NE(said.find(line), std::string::npos) << place << ": " << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << place << " said twice: " << said;
  }
  auto refused = pack_delete_instance("mine");
  ASSERT_FALSE(refused);
  EXPECT_EQ(platform::error_string(refused.error()),
            "cannot delete instance mine: " + (t.data() / "instances-being-deleted").string() + " is a link to " +
                player.string() + ", not a folder; nothing is written or removed through it");
  EXPECT_EQ(listed_slugs(), std::vector<std::string>{"mine"});
  EXPECT_TRUE(fs::exists(game / "mods" / "m.jar"));
  EXPECT_EQ(files_below(player), before);

  // With a folder of removals of its own, the deletion goes; the store and
  // the claims, still links, are neither used nor written through.
  fs::remove(t.data() / "instances-being-deleted");
  ASSERT_TRUE(pack_delete_instance("mine"));
  wait_for_deletions();
  EXPECT_EQ(listed_slugs(), std::vector<std::string>{});
  EXPECT_EQ(files_below(player), before);
}

// Runs `body` in a child of its own mount namespace (see in_own_mounts),
// after `as_root` there, as the unprivileged user "nobody" whom modes stop.
std::string as_player(const std::function<std::string()>& as_root, const std::function<std::string()>& body) {
  return platform::fs::testing::in_own_mounts([&]() -> std::string {
    if (std::string said = as_root(); !said.empty()) return said;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "cannot become nobody";
    return body();
  });
}

void hand_to_player(const fs::path& root) {
  ::lchown(root.c_str(), 65534, 65534);
  for (const auto& e : fs::recursive_directory_iterator(root)) ::lchown(e.path().c_str(), 65534, 65534);
}

// A removal the system refuses (a world folder at mode 0555, as a user who
// is not root): one that fails while its answer waits answers the error,
// the folder back in the list with its record; one that fails after its
// answer is told (and kept to be asked for), its remains kept out of the
// list for the next start, which tries again; one in place (a mount below)
// answers the error and keeps its note and its record until its folder is
// gone, a later start finishing it.
TEST(Instances, ARemovalThatFailsIsAnsweredOrToldAndKeepsWhatItCouldNotRemove) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  testing::TempFolders t;
  ::chmod(t.root.c_str(), 0755);
  const fs::path away = t.data() / "instances-being-deleted";
  const auto make = [&](const std::string& slug, const std::string& name) {
    const fs::path folder = t.data() / "instances" / slug;
    put(t.data(), slug, instance_record(slug, name, folder));
    EXPECT_TRUE(platform::fs::write_file_atomic(folder / "mods" / "m.jar", "m"));
    EXPECT_TRUE(platform::fs::write_file_atomic(folder / "saves" / "locked" / "level.dat", "w"));
    return folder;
  };
  const fs::path soon = make("soon", "Soon"), late = make("late", "Late"), mounted = make("mounted", "Mounted");
  const fs::path share = t.root / "share";
  ASSERT_TRUE(platform::fs::write_file_atomic(share / "world.dat", "kept"));
  fs::create_directories(mounted / "saves" / "nas");
  fs::create_directories(away);
  hand_to_player(t.root / "data");
  for (const fs::path& folder : {soon, late, mounted}) ::chmod((folder / "saves" / "locked").c_str(), 0555);

  std::mutex mu;
  std::condition_variable cv;
  bool answered = false;
  std::vector<DeletionFailure> heard;
  const DeletionFailureHeard teller = [&](const DeletionFailure& failure) {
    std::lock_guard hold(mu);
    heard.push_back(failure);
  };
  const std::string said = as_player(
      [&]() -> std::string {
        return ::mount(share.c_str(), (mounted / "saves" / "nas").c_str(), nullptr, MS_BIND, nullptr) == 0
                   ? ""
                   : "no bind mount";
      },
      [&]() -> std::string {
        auto refused = pack_delete_instance("soon");
        if (refused) return "soon: answered as done";
        const std::string locked_world = (soon / "saves" / "locked" / "level.dat").string();
        if (platform::error_string(refused.error()) !=
            "cannot delete instance soon: cannot remove " + locked_world + ": Permission denied")
          return "soon: " + platform::error_string(refused.error());
        if (listed_slugs() != std::vector<std::string>{"late", "mounted", "soon"}) return "soon: not listed";
        if (!fs::exists(locked_world) || !names_in(away).empty()) return "soon: its files are elsewhere";

        set_removal_pace([&] {
          std::unique_lock hold(mu);
          cv.wait(hold, [&] { return answered; });
        });
        auto done = pack_delete_instance("late", {}, teller, std::chrono::milliseconds(0));
        {
          std::lock_guard hold(mu);
          answered = true;
          cv.notify_all();
        }
        wait_for_deletions();
        set_removal_pace({});
        if (!done || !done->kept.empty()) return "late: not answered as done";
        if (heard.size() != 1) return "late: told " + std::to_string(heard.size()) + " times";
        const DeletionFailure told = heard.front();
        const fs::path remains(told.path);
        if (told.slug != "late" || told.name != "Late" || remains.parent_path() != away ||
            told.error !=
                "cannot remove " + (remains / "saves" / "locked" / "level.dat").string() + ": Permission denied")
          return "late: told " + platform::json::encode(told);
        if (deletion_failures() != heard) return "late: not kept to be asked for";
        if (listed_slugs() != std::vector<std::string>{"mounted", "soon"}) return "late: still listed";
        if (!fs::exists(remains / "instance.json") || !fs::exists(remains / "saves" / "locked" / "level.dat"))
          return "late: its remains went";
        heard.clear();
        finish_deletions_in_background(teller);
        wait_for_deletions();
        if (heard.size() != 1 || heard.front().path != told.path) return "late: the next start did not try again";

        auto in_place = pack_delete_instance("mounted");
        if (in_place) return "mounted: answered as done";
        if (listed_slugs() != std::vector<std::string>{"mounted", "soon"}) return "mounted: not listed";
        const auto notes = names_in(away);
        if (std::ranges::count_if(notes, [](const std::string& n) { return n.ends_with(".in-place"); }) != 1)
          return "mounted: no note";
        finish_deletions_in_background();
        wait_for_deletions();
        if (!fs::exists(mounted / "instance.json") || names_in(away).size() != notes.size())
          return "mounted: the note or the record went before the folder";
        if (::chmod((mounted / "saves" / "locked").c_str(), 0755) != 0) return "cannot unlock";
        finish_deletions_in_background();
        wait_for_deletions();
        if (fs::exists(mounted / "instance.json") || fs::exists(mounted / "mods")) return "mounted: not finished";
        if (names_in(away).size() != notes.size() - 1) return "mounted: its note stayed";
        if (!fs::exists(mounted / "saves" / "nas" / "world.dat")) return "mounted: the mount's files went";
        return "";
      });
  EXPECT_EQ(said, "");
  EXPECT_TRUE(fs::exists(share / "world.dat"));
}

}  // namespace
}  // namespace tarnavel::app
