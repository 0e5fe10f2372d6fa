// The launcher's one switch to stand-in services: read only as the first
// argument, with exactly one file after it, and the file's errors told.
#include "demo_services.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> args;  // after the program's name; "FILE" is the endpoints file
  bool switched;                  // the services come from the file
  std::string error;              // a part of the error's text, empty when none
};

TEST(DemoServicesTest, OnlyTheFirstArgumentSwitchesAndTheFileMustHold) {
  const auto dir = std::filesystem::temp_directory_path() / ("demo-services-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "good.json").string(), bad = (dir / "bad.json").string();
  std::ofstream(good) << R"({"primaryDirectory": "https://127.0.0.1:4000", "modrinthApi": "http://127.0.0.1:4001"})";
  std::ofstream(bad) << R"({"noSuchService": "http://127.0.0.1:1"})";
  const std::string missing = (dir / "missing.json").string();
  const std::vector<Case> cases = {
      {{}, false, ""},
      {{"--other", good}, false, ""},
      {{good, "--demo-services"}, false, ""},
      {{"--demo-services", good}, true, ""},
      {{"--demo-services"}, false, "usage: tarnavel [--demo-services FILE]"},
      {{"--demo-services", good, "more"}, false, "usage: tarnavel [--demo-services FILE]"},
      {{"--demo-services", bad}, false, "unknown endpoint `noSuchService`"},
      {{"--demo-services", missing}, false, "cannot read the demo services file " + missing},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"tarnavel"};
    for (const auto& a : c.args) argv.push_back(a.c_str());
    auto result = tarnavel::demo_services_from_args(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    if (!c.error.empty()) {
      ASSERT_FALSE(result);
      EXPECT_NE(platform::error_string(result.error()).find(c.error), std::string::npos)
          << platform::error_string(result.error());
      continue;
    }
    ASSERT_TRUE(result) << platform::error_string(result.error());
    ASSERT_EQ(result->has_value(), c.switched);
    if (c.switched) {
      EXPECT_EQ((*result)->maker.primary_directory, "https://127.0.0.1:4000");
      EXPECT_EQ((*result)->catalogues.modrinth_api, "http://127.0.0.1:4001");
      // Services the file does not name keep their built-in addresses.
      EXPECT_EQ((*result)->catalogues.curseforge_api, tarnavel::app::production_endpoints().catalogues.curseforge_api);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
