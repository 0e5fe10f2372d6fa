// Small helpers the pack install tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/crypto/digest.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::pack::install::testing {

inline std::string sha1(std::string_view s) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, s);
}

// The whole file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class T>
T run(platform::runtime::Task<T> task) {
  return platform::runtime::block_on(std::move(task));
}

}  // namespace tarnavel::pack::install::testing
