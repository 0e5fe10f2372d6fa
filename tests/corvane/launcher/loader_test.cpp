/*
 * Checks the helpers that choose a mod loader's directory and describe its installation, comparing
 * the paths and request fields with literal values.
 */
#include "corvane/launcher/loader.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {
namespace {

TEST(LoaderPaths, DirectoryAndRequest) {
  LauncherConfig config;
  config.root = "/g";
  EXPECT_EQ(loader_dir(config, "quilt"), std::filesystem::path("/g/loader/quilt"));
  config.loader_dir_override = "/elsewhere";
  // The override is the whole directory: no loader name is appended, so quilt and forge share it.
  EXPECT_EQ(loader_dir(config, "quilt"), std::filesystem::path("/elsewhere"));
  EXPECT_EQ(loader_dir(config, "forge"), std::filesystem::path("/elsewhere"));

  auto request = loader_install_request(config, "1.20.1", "/j/bin/java");
  EXPECT_EQ(request, (LoaderInstallRequest{"1.20.1", "/j/bin/java", "/g/versions/1.20.1/1.20.1.jar",
                                           "/g/versions/1.20.1/1.20.1.json"}));
  // A byte that is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD, in the request.
  config.root = "/g\xff";
  EXPECT_EQ(loader_install_request(config, "1", "j").client_jar_path, "/g\xEF\xBF\xBD/versions/1/1.jar");
}

}  // namespace
}  // namespace corvane::launcher
