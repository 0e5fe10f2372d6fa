#include "platform/crypto/digest.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/crypto/hex.hpp"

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
    EXPECT_EQ(digest_size(c.alg) * 2, std::string_view(c.hex).size());
    // Fed one byte at a time, the digest is the same.
    Digest d(c.alg);
    for (const char* p = c.input; *p; ++p) d.update(std::string_view(p, 1));
    EXPECT_EQ(d.finish_hex(), c.hex);
  }
}

TEST(Digest, FilesAndErrors) {
  auto path = std::filesystem::temp_directory_path() / "tarnavel-digest-test.bin";
  std::string content(70000, 'x');
  std::ofstream(path, std::ios::binary) << content;
  EXPECT_EQ(*digest_file_hex(path, DigestAlgorithm::Sha256), digest_hex(DigestAlgorithm::Sha256, content));
  std::filesystem::remove(path);
  auto missing = digest_file_hex(path, DigestAlgorithm::Sha1);
  ASSERT_FALSE(missing);
  EXPECT_NE(platform::error_string(missing.error()).find(path.string()), std::string::npos);
  ASSERT_TRUE(missing.error().find_detail<std::error_code>());
}

TEST(Hex, RoundTrips) {
  const std::uint8_t bytes[] = {0x00, 0x0a, 0xff, 0x7f};
  EXPECT_EQ(to_hex(bytes), "000aff7f");
  EXPECT_EQ(*from_hex("000AFF7f"), std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
  for (const char* bad : {"0", "zz", "0g", " 0"}) EXPECT_FALSE(from_hex(bad)) << bad;
  EXPECT_TRUE(from_hex("")->empty());
}

}  // namespace
