#include "platform/fs/file_stamp.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/temp_dir.hpp"

namespace platform::fs {
namespace {

using namespace std::chrono_literals;

void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Every change a trust bundle or a hosts file meets gives a new stamp: a
// write, a replacement by rename, a removal, and for a folder an entry added
// or removed. A watch sees each once, and never looks within its interval.
TEST(ChangeWatch, SeesEveryKindOfChangeOnceAndLooksAtMostOncePerInterval) {
  testing::TempDir dir;
  const auto file = dir.root / "bundle.pem";
  const auto folder = dir.root / "certs";
  write(file, "one");
  std::filesystem::create_directory(folder);
  ChangeWatch watch({file.string(), folder.string()}, 0s);
  EXPECT_FALSE(watch.changed());

  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"file written", [&] { write(file, "two, longer"); }},
      {"file replaced by rename",
       [&] {
         write(dir.root / "new.pem", "x");
         std::filesystem::rename(dir.root / "new.pem", file);
       }},
      {"entry added to the folder", [&] { write(folder / "abcd1234.0", "ca"); }},
      {"entry removed from the folder", [&] { std::filesystem::remove(folder / "abcd1234.0"); }},
      {"file removed", [&] { std::filesystem::remove(file); }},
      {"file back", [&] { write(file, "three"); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
  }

  ChangeWatch slow({file.string()}, 1h);
  write(file, "four, and longer still");
  EXPECT_FALSE(slow.changed());
  EXPECT_EQ(file_stamp(file.string()).exists, true);
  EXPECT_EQ(file_stamp((dir.root / "missing").string()).exists, false);
}

}  // namespace
}  // namespace platform::fs
