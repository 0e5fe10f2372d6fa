// Writes settings.json (in the test's throwaway configuration folder) naming
// exactly these directories, in order, and these manual servers.
#pragma once

#include "app/settings_file.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarnavel::directory::testing {

inline void configure_directories(std::vector<std::string> urls, std::vector<app::ServerListing> manual = {}) {
  app::Settings s = app::default_settings();
  s.directory_url = urls.empty() ? "" : urls.front();
  s.extra_directory_urls.assign(urls.empty() ? urls.end() : urls.begin() + 1, urls.end());
  s.manual_servers = std::move(manual);
  ASSERT_TRUE(app::save_settings_file(s));
}

}  // namespace tarnavel::directory::testing
