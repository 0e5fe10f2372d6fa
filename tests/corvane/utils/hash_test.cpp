/*
 * Checks file digests against the system's command-line tools, so the expected values come from
 * independent code, and checks the hex conversion on fixed bytes.
 */
#include "corvane/utils/hash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "platform/zip/tool_runner.hpp"

using namespace corvane::utils;
namespace fs = std::filesystem;

namespace {

// The tools print the digest, a space and then the file name, so the text before the first space
// is the digest. If the tool can't be started the result is empty, and the comparison fails.
std::string tool_digest(const std::string& tool, const fs::path& file) {
  std::string cmd = tool + " " + ziptest::quote(file);
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 256> buf{};
  std::string out;
  while (p && std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  if (p) ::pclose(p);
  return out.substr(0, out.find(' '));
}

TEST(HashFile, MatchesTheSystemTools) {
  fs::path dir = ziptest::temp_dir("hash");
  // An empty file, exactly 64 KiB, and one byte more.
  for (std::size_t size : {std::size_t(0), std::size_t(65536), std::size_t(65537)}) {
    fs::path file = dir / ("f" + std::to_string(size));
    ziptest::write_file(file, ziptest::random_bytes(size, static_cast<unsigned>(size)));
    for (auto [alg, tool, len] :
         {std::tuple{HashAlgorithm::Sha1, "sha1sum", 40u}, std::tuple{HashAlgorithm::Md5, "md5sum", 32u},
          std::tuple{HashAlgorithm::Sha256, "sha256sum", 64u}}) {
      SCOPED_TRACE(std::string(tool) + " " + std::to_string(size));
      auto got = hash_file(file, alg);
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(got->size(), len);
      EXPECT_EQ(*got, tool_digest(tool, file));
    }
  }
  // Values outside the enumeration select SHA-256.
  EXPECT_EQ(*hash_file(dir / "f0", static_cast<HashAlgorithm>(7)), tool_digest("sha256sum", dir / "f0"));
  // A file that can't be opened must come back as an Io error carrying the system's code, not as
  // the digest of empty input.
  auto missing = hash_file(dir / "nope", HashAlgorithm::Sha1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, UtilError::Kind::Io);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().display().rfind("IO error: ", 0), 0u);
  fs::remove_all(dir);
}

TEST(ToHex, AppendsLowerCaseDigits) {
  std::string out = "x";
  const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF};
  // Digits are added after what the string already holds, and empty input leaves it as it was.
  to_hex(bytes, out);
  EXPECT_EQ(out, "x000aff");
  to_hex({}, out);
  EXPECT_EQ(out, "x000aff");
}

}  // namespace
