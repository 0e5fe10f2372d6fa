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
  const std::string own = unique_temp_name("b.jar");
  std::ofstream(t.root / own) << "x";

  remove_stale_temporaries(t.root);
  std::vector<std::string> kept = {"a.jar." + running + "-1.tmp", "a.jar.tmp", "keep.jar",
                                   "notes." + gone + "-2.txt", "x." + gone + "-.tmp", "x.abc-1.tmp", own};
  std::ranges::sort(kept);
  EXPECT_EQ(testing::names_in(t.root), kept);
  EXPECT_NE(unique_temp_name("b.jar"), own);
  EXPECT_TRUE(own.starts_with("b.jar.") && own.ends_with(".tmp")) << own;
}

}  // namespace
}  // namespace platform::fs
