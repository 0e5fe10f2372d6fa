/*
 * Checks how the options of one game launch become a LauncherConfig. A helper builds a filled-in
 * baseline; the first test compares the converted config field by field, defaults included, and
 * the second changes just the loader, the port and the Java path, so a different result comes from
 * those.
 */
#include "corvane/launcher/options_config.hpp"

#include <gtest/gtest.h>

namespace corvane::launcher {
namespace {

tarnavel::app::args::GameLaunchOptions options() {
  tarnavel::app::args::GameLaunchOptions o;
  o.game_dir = "/games/s1";
  o.version = "1.20.1";
  o.loader_type = "Forge";
  o.loader_version = "47.2.0";
  o.username = "Steve";
  o.uuid = "u-1";
  o.access_token = "tok";
  o.server_address = "mc.example";
  o.server_port = 25565;
  o.memory_min_mb = 1024;
  o.memory_max_mb = 4096;
  o.width = 854;
  o.height = 480;
  o.fullscreen = true;
  // The leading, double and trailing spaces check that splitting leaves no empty arguments: two
  // come out.
  o.jvm_args = "  -Xss2M  -Dfoo=bar ";
  return o;
}

TEST(OptionsConfig, FillsEveryField) {
  LauncherConfig c = launcher_config_for(options());
  EXPECT_EQ(c.root, "/games/s1");
  EXPECT_EQ(c.version, "1.20.1");
  EXPECT_EQ(c.launch_auth.player_name, "Steve");
  EXPECT_EQ(c.launch_auth.uuid, "u-1");
  EXPECT_EQ(c.launch_auth.access_token, "tok");
  EXPECT_FALSE(c.launch_auth.xuid || c.launch_auth.user_properties || c.launch_auth.client_id ||
               c.launch_auth.client_id_alt);
  EXPECT_EQ(c.memory.min, "1024M");
  EXPECT_EQ(c.memory.max, "4096M");
  EXPECT_EQ(c.java.image_type, "jre");
  EXPECT_FALSE(c.java.java_path || c.java.component);
  EXPECT_TRUE(c.has_loader);
  EXPECT_EQ(c.loader_kind, LoaderType::forge);
  // A Forge version gets the game version in front: 1.20.1 and 47.2.0 give 1.20.1-47.2.0.
  EXPECT_EQ(c.loader_version, "1.20.1-47.2.0");
  EXPECT_EQ(c.extra_game_args, (std::vector<std::string>{"--server", "mc.example", "--port", "25565"}));
  EXPECT_EQ(c.extra_jvm_args, (std::vector<std::string>{"-Xss2M", "-Dfoo=bar"}));
  EXPECT_FALSE(c.instance_name || c.custom_assets_url || c.loader_dir_override || c.doh_server);
  EXPECT_EQ(c.timeout_secs, 30u);
  EXPECT_EQ(c.width, 854u);
  EXPECT_EQ(c.height, 480u);
  EXPECT_TRUE(c.fullscreen);
  EXPECT_EQ(c.download_concurrency, 10u);
  EXPECT_EQ(c.bundle_concurrency, 4u);
  EXPECT_TRUE(c.verify_files);
  EXPECT_FALSE(c.block_service_hosts || c.cache_first || c.ipv4_only);
}

TEST(OptionsConfig, LoaderJavaAndServerVariants) {
  struct Case {
    std::string loader_type, loader_version;
    std::optional<std::uint16_t> port;
    std::optional<std::string> java;
    bool has_loader;
    std::string normalized;
    std::size_t join_args;
  };
  // The rows keep the baseline's server address and game version. Port 25565 gives the four join
  // arguments; without a port there are none, although the address is set. An empty loader version
  // becomes "latest". "forge " with its trailing space does not count as a loader, so 47.2.0 stays
  // without its prefix.
  const Case cases[] = {
      {"", "", 25565, std::nullopt, false, "latest", 4},
      {"forge ", "47.2.0", std::nullopt, "/opt/java", false, "47.2.0", 0},
      {"quilt", "", std::nullopt, std::nullopt, true, "latest", 0},
  };
  for (const Case& k : cases) {
    auto o = options();
    o.loader_type = k.loader_type;
    o.loader_version = k.loader_version;
    o.server_port = k.port;
    o.java_path = k.java;
    LauncherConfig c = launcher_config_for(o);
    EXPECT_EQ(c.has_loader, k.has_loader) << k.loader_type;
    EXPECT_EQ(c.loader_version, k.normalized) << k.loader_type;
    EXPECT_EQ(c.extra_game_args.size(), k.join_args) << k.loader_type;
    EXPECT_EQ(c.java.java_path.has_value(), k.java.has_value());
  }
}

}  // namespace
}  // namespace corvane::launcher
