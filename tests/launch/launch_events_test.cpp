#include "launch/launch_events.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app/fake_app.hpp"
#include "platform/process/child.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {
namespace {

namespace launcher = corvane::launcher;
using app::testing::FakeApp;
using platform::runtime::block_on;
using platform::runtime::Task;

std::vector<std::pair<std::string, std::string>> events_of(FakeApp& app) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& e : app.events) out.emplace_back(e.name, e.payload);
  return out;
}

Task<void> send_all(launcher::LaunchSender sender, std::vector<launcher::LaunchEvent> events) {
  for (auto& e : events) {
    auto send = sender.send(std::move(e));
    co_await std::move(send);
  }
}

// Output lines and installer status lines go out as they are, standard-error
// lines with "[err] ", as JSON strings; progress and preparation messages
// are dropped; the forwarder ends once every sender is gone.
TEST(LaunchEvents, ForwardsOutputInOrderAndDropsTheRest) {
  auto app = std::make_shared<FakeApp>();
  launcher::LaunchChannel channel(4);
  std::vector<launcher::LaunchEvent> events{
      launcher::Output{"java -cp x Main"},
      corvane::net::DownloadRate{1.5},
      launcher::ErrorOutput{"warn \"quoted\"\t"},
      launcher::Prepared{},
      launcher::InstallLog{"installer"},
      launcher::Output{""},
      corvane::net::BundleProgress{1, 2, "verify"},
      launcher::Output{"caf\xC3\xA9"},
  };
  platform::runtime::spawn_detached(send_all(channel.sender(), std::move(events)));
  block_on(forward_launch_output(app, channel));
  EXPECT_EQ(events_of(*app), (std::vector<std::pair<std::string, std::string>>{
                                 {"launch-log", R"("java -cp x Main")"},
                                 {"launch-log", R"("[err] warn \"quoted\"\t")"},
                                 {"launch-log", R"("installer")"},
                                 {"launch-log", R"("")"},
                                 {"launch-log", "\"caf\xC3\xA9\""},
                             }));
}

TEST(LaunchEvents, ReportsTheExitCodeOnce) {
  struct Case {
    std::string script;
    std::string payload;
  };
  for (const Case& c : std::vector<Case>{{"exit 0", "0"}, {"exit 1", "1"}, {"exit 255", "255"}, {"kill -9 $$", "137"}}) {
    platform::process::Command cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", c.script};
    cmd.out = cmd.err = platform::process::Stdio::Null;
    auto child = platform::process::spawn(cmd);
    ASSERT_TRUE(child) << platform::error_string(child.error());
    auto app = std::make_shared<FakeApp>();
    block_on(watch_launch_exit(app, std::move(*child)));
    EXPECT_EQ(events_of(*app), (std::vector<std::pair<std::string, std::string>>{{"launch-close", c.payload}}))
        << c.script;
  }
}

}  // namespace
}  // namespace tarnavel::launch
