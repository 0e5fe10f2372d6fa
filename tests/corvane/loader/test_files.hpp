#pragma once
// What the loader tests need of files: a text's SHA-1 as the services
// publish it, and a file's bytes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/crypto/digest.hpp"

namespace corvane::loader::test_files {

inline std::string sha1(std::string_view s) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, s);
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace corvane::loader::test_files
