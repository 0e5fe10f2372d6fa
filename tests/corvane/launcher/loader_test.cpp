#include "corvane/launcher/loader.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {
namespace {

TEST(LoaderFactory, EachKindGetsItsObject) {
  struct Case {
    LoaderType type;
    bool fabric;
    bool legacy;
  };
  for (const Case& c : {Case{LoaderType::forge, false, false}, Case{LoaderType::neoforge, false, false},
                        Case{LoaderType::fabric, true, false}, Case{LoaderType::legacyfabric, true, true},
                        Case{LoaderType::quilt, false, false}}) {
    auto loader = create_loader(c.type);
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->kind(), c.type);
    auto* fabric = dynamic_cast<FabricLoader*>(loader.get());
    EXPECT_EQ(fabric != nullptr, c.fabric) << loader_type_name(c.type);
    if (fabric) {
      EXPECT_EQ(fabric->legacy_fabric(), c.legacy);
    }
  }
  EXPECT_TRUE(dynamic_cast<ForgeLoader*>(create_loader(LoaderType::forge).get()));
  EXPECT_TRUE(dynamic_cast<NeoForgeLoader*>(create_loader(LoaderType::neoforge).get()));
  EXPECT_TRUE(dynamic_cast<QuiltLoader*>(create_loader(LoaderType::quilt).get()));
}

TEST(LoaderFactory, AnInstallerOutsideTheBuildFailsWithItsName) {
  auto result = platform::runtime::block_on(
      create_loader(LoaderType::legacyfabric)->install({}, {}, platform::http::Client(), LaunchChannel(1).sender()));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().display().find("legacyfabric"), std::string::npos) << result.error().display();
}

TEST(LoaderPaths, DirectoryAndRequest) {
  LauncherConfig config;
  config.root = "/g";
  EXPECT_EQ(loader_dir(config, "quilt"), std::filesystem::path("/g/loader/quilt"));
  config.loader_dir_override = "/elsewhere";
  EXPECT_EQ(loader_dir(config, "quilt"), std::filesystem::path("/elsewhere"));
  EXPECT_EQ(loader_dir(config, "forge"), std::filesystem::path("/elsewhere"));

  auto request = loader_install_request(config, "1.20.1", "/j/bin/java");
  EXPECT_EQ(request, (LoaderInstallRequest{"1.20.1", "/j/bin/java", "/g/versions/1.20.1/1.20.1.jar",
                                           "/g/versions/1.20.1/1.20.1.json"}));
  config.root = "/g\xff";
  EXPECT_EQ(loader_install_request(config, "1", "j").client_jar_path, "/g\xEF\xBF\xBD/versions/1/1.jar");
}

}  // namespace
}  // namespace corvane::launcher
