/*
 * Checks the fixed descriptions that platform_for gives for Windows and Linux, each as x64 and
 * x86. A table of expected rows is compared field by field, and two extra checks tie fields of one
 * platform to each other. The remaining tests cover file modes and the choice of the host
 * platform.
 */
#include "corvane/game/platform.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::game {
namespace {

struct Row {
  OsKind os;
  ArchKind arch;
  std::string_view os_name, bits, classifier, sep, java, index_key, adopt_os, adopt_arch, archive;
};

TEST(GamePlatform, TableRows) {
  const Row rows[] = {
      {OsKind::windows, ArchKind::x64, "windows", "64", "natives-windows", ";", "bin/javaw.exe", "windows-x64",
       "windows", "x64", "zip"},
      {OsKind::windows, ArchKind::x86, "windows", "32", "natives-windows", ";", "bin/javaw.exe", "windows-x86",
       "windows", "x32", "zip"},
      {OsKind::linux, ArchKind::x64, "linux", "64", "natives-linux", ":", "bin/java", "linux", "linux", "x64",
       "tar.gz"},
      {OsKind::linux, ArchKind::x86, "linux", "32", "natives-linux", ":", "bin/java", "linux-i386", "linux", "x32",
       "tar.gz"},
  };
  for (const Row& r : rows) {
    const GamePlatform& p = platform_for(r.os, r.arch);
    // The index key differs in all four rows, so the trace tells which row a failure belongs to.
    SCOPED_TRACE(std::string(r.index_key));
    EXPECT_EQ(p.os, r.os);
    EXPECT_EQ(p.arch, r.arch);
    EXPECT_EQ(p.os_name, r.os_name);
    EXPECT_EQ(p.arch_bits, r.bits);
    EXPECT_EQ(p.natives_classifier, r.classifier);
    EXPECT_EQ(p.path_list_separator, r.sep);
    EXPECT_EQ(p.java_executable, r.java);
    EXPECT_EQ(p.runtime_index_key, r.index_key);
    EXPECT_EQ(p.adoptium_os, r.adopt_os);
    EXPECT_EQ(p.adoptium_arch, r.adopt_arch);
    EXPECT_EQ(p.adoptium_archive, r.archive);
    // The executable's own file name is always one the manifest search accepts.
    std::string_view exe = p.java_executable.substr(p.java_executable.rfind('/') + 1);
    // For "bin/javaw.exe" the part after the last slash is "javaw.exe", and that bare name has to
    // be in the list.
    EXPECT_NE(std::ranges::find(p.java_executable_names, exe), p.java_executable_names.end());
    // The natives bitness is one of the accepted architecture words.
    EXPECT_NE(std::ranges::find(p.native_arch_words, p.arch_bits), p.native_arch_words.end());
  }
}

TEST(GamePlatform, RuntimeModesOnlyWhereTheFileSystemHasThem) {
  const auto& win = platform_for(OsKind::windows).runtime_modes;
  // All three modes must test as false on Windows, whereas Linux gives real octal permission bits.
  EXPECT_FALSE(win.regular || win.executable || win.directory);
  const auto& lin = platform_for(OsKind::linux).runtime_modes;
  EXPECT_EQ(lin.regular, 0644u);
  EXPECT_EQ(lin.executable, 0755u);
  EXPECT_EQ(lin.directory, 0755u);
}

TEST(GamePlatform, HostIsLinux) {
  const GamePlatform& host = host_platform();
  EXPECT_EQ(host.os, OsKind::linux);
  // Comparing addresses requires both functions to refer to one object, not to equal copies.
  // Passing host.arch keeps the check valid on x64 and x86 hosts alike.
  EXPECT_EQ(&host, &platform_for(OsKind::linux, host.arch));
  EXPECT_EQ(host.path_list_separator, ":");
  EXPECT_EQ(host.java_executable, "bin/java");
}

}  // namespace
}  // namespace corvane::game
