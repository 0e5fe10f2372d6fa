// A fresh temporary folder for the file-system tests, removed with
// everything in it at the end.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform::fs::testing {

struct TempDir {
  std::filesystem::path root;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tarnavel-fs.XXXXXX").string();
    root = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// The names directly inside `dir`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

}  // namespace platform::fs::testing
