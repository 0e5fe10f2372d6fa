/*
 * Holds a fixed table of platform descriptors, Windows and Linux on 64-bit and 32-bit, and hands
 * out references into it. platform_for searches the table by operating system and processor, and
 * host_platform keeps the Linux row that host_arch selects. Callers share these rows, which live
 * as long as the program.
 */
#include "corvane/game/platform.hpp"

#include <array>

namespace corvane::game {
namespace {

// The table rows keep spans over these word arrays, so the arrays need static lifetime.
constexpr std::array<std::string_view, 3> kArch64Words{"64", "x64", "x86_64"};
constexpr std::array<std::string_view, 3> kArch32Words{"32", "x86", "x86_32"};
constexpr std::array<std::string_view, 2> kWindowsJavaNames{"javaw.exe", "java"};
constexpr std::array<std::string_view, 1> kUnixJavaNames{"java"};

constexpr RuntimeFileModes kNoModes{};
// Octal, in the order regular, executable, directory; a directory needs the execute bit to be
// entered.
constexpr RuntimeFileModes kUnixModes{0644, 0755, 0755};

// Rows are filled by position, so their order must follow GamePlatform's members; two swapped
// strings would still compile.
const std::array<GamePlatform, 4> kPlatforms{{
    {OsKind::windows, ArchKind::x64, "windows", "64", kArch64Words, "natives-windows", ";", "bin/javaw.exe",
     kWindowsJavaNames, "windows-x64", "windows", "x64", "zip", kNoModes},
    {OsKind::windows, ArchKind::x86, "windows", "32", kArch32Words, "natives-windows", ";", "bin/javaw.exe",
     kWindowsJavaNames, "windows-x86", "windows", "x32", "zip", kNoModes},
    {OsKind::linux, ArchKind::x64, "linux", "64", kArch64Words, "natives-linux", ":", "bin/java", kUnixJavaNames,
     "linux", "linux", "x64", "tar.gz", kUnixModes},
    {OsKind::linux, ArchKind::x86, "linux", "32", kArch32Words, "natives-linux", ":", "bin/java", kUnixJavaNames,
     "linux-i386", "linux", "x32", "tar.gz", kUnixModes},
}};

// The one place where the build's processor decides anything.
constexpr ArchKind host_arch() {
#if defined(__i386__)
  return ArchKind::x86;
#else
  return ArchKind::x64;
#endif
}

}  // namespace

const GamePlatform& platform_for(OsKind os, ArchKind arch) {
  for (const GamePlatform& p : kPlatforms)
    if (p.os == os && p.arch == arch) return p;
  return kPlatforms[0];  // unreachable: the table covers every pair
}

const GamePlatform& host_platform() {
  static const GamePlatform& host = platform_for(OsKind::linux, host_arch());
  return host;
}

}  // namespace corvane::game
