#include "platform/fs/temp_name.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "temp_dir.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// Only what a process that no longer runs left under a name of this kind
// goes; names of running processes and every other name stay.
TEST(TempName, StaleTemporariesOfGoneProcessesAreSwept) {
  testing::TempDir t;
  const std::string running = std::to_string(::getppid());
  const std::string gone = "2147483646";  // above any process id the system hands out
  const std::vector<std::string> names = {"a.jar." + gone + "-0.tmp", "a.jar." + running + "-1.tmp", "a.jar.tmp",
                                         "notes." + gone + "-2.txt", "x.abc-1.tmp", "x." + gone + "-.tmp", "keep.jar"};
  for (const std::string& name : names) std::ofstream(t.root / name) << "x";
  stdfs::create_directories(t.root / (".linux.partial." + gone + "-3.tmp") / "bin");
  TempName held = TempName::next("b.jar");
  const std::string own = held.str();
  std::ofstream(t.root / own) << "x";

  remove_stale_temporaries(t.root);
  std::vector<std::string> kept = {"a.jar." + running + "-1.tmp", "a.jar.tmp", "keep.jar",
                                   "notes." + gone + "-2.txt", "x." + gone + "-.tmp", "x.abc-1.tmp", own};
  std::ranges::sort(kept);
  EXPECT_EQ(testing::names_in(t.root), kept);
  EXPECT_NE(TempName::next("b.jar").str(), own);
  EXPECT_TRUE(own.starts_with("b.jar.") && own.ends_with(".tmp")) << own;
}

// A name with this process's id that this process does not hold is a
// leftover of an earlier process that had the same id: it goes, and the
// names this process holds stay until given up.
TEST(TempName, OwnIdLeftoversGoUnlessHeld) {
  testing::TempDir t;
  TempName held = TempName::next("a.jar");
  const std::string tag = held.str().substr(std::string("a.jar").size());
  const std::string pid = tag.substr(1, tag.find('-') - 1);
  const std::string leftover = "a.jar." + pid + "-999999999.tmp";
  std::ofstream(t.root / held.str()) << "x";
  std::ofstream(t.root / leftover) << "x";
  EXPECT_EQ(temp_state(leftover), TempState::stale);
  EXPECT_EQ(temp_state(held.str()), TempState::live);
  EXPECT_EQ(temp_state("a.jar"), TempState::not_temporary);
  remove_stale_temporaries(t.root);
  EXPECT_EQ(testing::names_in(t.root), std::vector<std::string>{held.str()});
  const std::string name = held.str();
  held.release();
  remove_stale_temporaries(t.root);
  EXPECT_TRUE(testing::names_in(t.root).empty());
}

// Long names are cut so the whole stays within the limit, never inside a
// UTF-8 sequence, and still read as temporaries of the scheme.
TEST(TempName, LongNamesStayWithinTheLimit) {
  std::string cjk;
  for (int i = 0; i < 83; ++i) cjk += "\xe8\xb5\x84";  // 249 bytes
  for (const std::string& name : {cjk + ".zip", std::string(255, 'a'), std::string("short.jar")}) {
    TempName t = TempName::next(name);
    EXPECT_LE(t.str().size(), kNameMax) << t.str();
    EXPECT_EQ(temp_state(t.str()), TempState::live);
    const std::string stem = t.str().substr(0, t.str().rfind('.', t.str().size() - 5));
    EXPECT_TRUE(name.starts_with(stem)) << t.str();
    EXPECT_NE(static_cast<unsigned char>(t.str()[stem.size() - 1]) & 0xC0, 0xC0u) << t.str();
  }
  EXPECT_EQ(TempName::next("x", 20).str().size() <= 20, true);
}

}  // namespace
}  // namespace platform::fs
