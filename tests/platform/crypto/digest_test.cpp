/*
 * Checks digests of text and of files, and the hex conversion they are printed with. Text is
 * compared with published vectors, files with the output of the system's checksum programs, so a
 * mistake shared by the one-shot, piecewise and file forms would still show. Failed reads must
 * carry the path in the message and the system's error code as a detail.
 */
#include "platform/crypto/digest.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "platform/crypto/hex.hpp"
#include "platform/zip/tool_runner.hpp"

using namespace platform::crypto;

namespace {

TEST(Digest, KnownVectors) {
  struct Case {
    DigestAlgorithm alg;
    const char* input;
    const char* hex;
  } cases[] = {
      {DigestAlgorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {DigestAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {DigestAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {DigestAlgorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::Sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(digest_hex(c.alg, std::string_view(c.input)), c.hex);
    // Two hex digits stand for one byte, so SHA-1's 20 bytes must give 40 characters.
    EXPECT_EQ(digest_size(c.alg) * 2, std::string_view(c.hex).size());
    // Fed one byte at a time, the digest is the same.
    Digest d(c.alg);
    // For the empty input the loop body does not run, so this also checks a digest that is
    // finished without an update.
    for (const char* p = c.input; *p; ++p) d.update(std::string_view(p, 1));
    EXPECT_EQ(d.finish_hex(), c.hex);
  }
}

TEST(Digest, FilesAndErrors) {
  auto path = std::filesystem::temp_directory_path() / "tarnavel-digest-test.bin";
  std::string content(70000, 'x');
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(path, std::ios::binary) << content;
  EXPECT_EQ(*digest_file_hex(path, DigestAlgorithm::Sha256), digest_hex(DigestAlgorithm::Sha256, content));
  std::filesystem::remove(path);
  // The path was removed just above, so the same name now serves as the missing file.
  auto missing = digest_file_hex(path, DigestAlgorithm::Sha1);
  ASSERT_FALSE(missing);
  EXPECT_NE(platform::error_string(missing.error()).find(path.string()), std::string::npos);
  ASSERT_TRUE(missing.error().find_detail<std::error_code>());
}

// Runs a checksum program on the file and returns the hex before the first space of its output, as
// the line reads '<hex>  <name>'. If the program cannot be started or prints nothing, the result
// is empty and the caller's comparison fails.
std::string tool_digest(const std::string& tool, const std::filesystem::path& file) {
  std::string cmd = tool + " " + ziptest::quote(file);
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 256> buf{};
  std::string out;
  while (p && std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  if (p) ::pclose(p);
  return out.substr(0, out.find(' '));
}

// Files of no bytes, of one read buffer and of one byte more.
TEST(Digest, FilesMatchTheSystemTools) {
  const std::filesystem::path dir = ziptest::temp_dir("hash");
  // The extra byte at 65537 forces a further read after a full buffer, where a lost tail or a
  // buffer hashed twice would change the digest.
  for (std::size_t size : {std::size_t(0), std::size_t(65536), std::size_t(65537)}) {
    const std::filesystem::path file = dir / ("f" + std::to_string(size));
    ziptest::write_file(file, ziptest::random_bytes(size, static_cast<unsigned>(size)));
    for (auto [alg, tool] : {std::tuple{DigestAlgorithm::Sha1, "sha1sum"}, std::tuple{DigestAlgorithm::Md5, "md5sum"},
                             std::tuple{DigestAlgorithm::Sha256, "sha256sum"}}) {
      SCOPED_TRACE(std::string(tool) + " " + std::to_string(size));
      auto got = digest_file_hex(file, alg);
      ASSERT_TRUE(got) << platform::error_string(got.error());
      EXPECT_EQ(got->size(), digest_size(alg) * 2);
      EXPECT_EQ(*got, tool_digest(tool, file));
    }
  }
  auto missing = digest_file_hex(dir / "nope", DigestAlgorithm::Sha1);
  ASSERT_FALSE(missing);
  const auto* code = missing.error().find_detail<std::error_code>();
  ASSERT_TRUE(code);
  // Comparing with std::errc goes through the portable error condition, so the code's own category
  // need not be the generic one.
  EXPECT_EQ(*code, std::errc::no_such_file_or_directory);
  std::filesystem::remove_all(dir);
}

TEST(Hex, RoundTrips) {
  const std::uint8_t bytes[] = {0x00, 0x0a, 0xff, 0x7f};
  EXPECT_EQ(to_hex(bytes), "000aff7f");
  // Decoding takes both cases, even mixed, while to_hex writes lower case.
  EXPECT_EQ(*from_hex("000AFF7f"), std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
  // An odd count of digits is refused, and so is a space, which number parsers such as strtol
  // would skip.
  for (const char* bad : {"0", "zz", "0g", " 0"}) EXPECT_FALSE(from_hex(bad)) << bad;
  EXPECT_TRUE(from_hex("")->empty());
  // The appending form adds to what the text holds.
  std::string out = "x";
  // The span covers three of the four bytes, so 7f must not appear and the 'x' must stay in front.
  to_hex(std::span<const std::uint8_t>(bytes, 3), out);
  EXPECT_EQ(out, "x000aff");
  to_hex({}, out);
  EXPECT_EQ(out, "x000aff");
}

}  // namespace
