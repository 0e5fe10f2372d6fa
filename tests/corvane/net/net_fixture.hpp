#pragma once

// Helpers shared by the download and bundle tests: digests, whole-file reads and writes,
// and a fixture that gives each test its own empty folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/crypto/digest.hpp"

namespace net_test {

inline std::string sha1(std::string_view s) {
  return platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, s);
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::filesystem::path& p, std::string_view s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// Each test works below `root`, a fresh folder named after the prefix, the process and the
// test, removed again when the test ends.
class FolderTest : public ::testing::Test {
 protected:
  explicit FolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    root = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::filesystem::path root;

 private:
  std::string prefix_;
};

}  // namespace net_test
