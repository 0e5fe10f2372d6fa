// A throwaway HOME and XDG folders for one test: the variables point into a
// fresh temporary folder and are restored, and the folder removed, at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnavel::app::testing {

class TempFolders {
 public:
  TempFolders() {
    std::string templ = (std::filesystem::temp_directory_path() / "tarnavel-local.XXXXXX").string();
    root = ::mkdtemp(templ.data());
    set("HOME", root / "home");
    set("XDG_CONFIG_HOME", root / "config");
    set("XDG_DATA_HOME", root / "data");
  }
  ~TempFolders() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
    std::error_code ec;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root, ec);
  }
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;

  // Sets (or, with nullopt, removes) a variable for the rest of the test.
  void set(const std::string& name, std::optional<std::filesystem::path> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

  std::filesystem::path config() const { return root / "config" / "tarnavel"; }
  std::filesystem::path data() const { return root / "data" / "tarnavel"; }

  std::filesystem::path root;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tarnavel::app::testing
