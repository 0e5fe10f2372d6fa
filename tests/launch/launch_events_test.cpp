#include "launch/launch_events.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app/fake_app.hpp"
#include "platform/json/json.hpp"
#include "platform/json/shape.hpp"
#include "platform/process/child.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::launch {
namespace {

namespace launcher = corvane::launcher;
using app::testing::FakeApp;
using platform::runtime::block_on;
using platform::runtime::Task;

// What an emitted payload departs from in the shape its event declares.
std::vector<std::string> payload_faults(platform::json::Value (*shape)(), const std::string& payload) {
  auto value = platform::json::parse(payload);
  if (!value) return {"not JSON: " + payload};
  return platform::json::shape_faults(shape(), *value, "payload");
}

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
// lines with "[err] ", each beside the launch's game folder; progress and preparation messages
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
  block_on(forward_launch_output(app, "/games/a", channel));
  std::erase_if(app->events, [](const FakeApp::Event& e) { return e.name == kLaunchProgressEvent; });
  for (const auto& e : app->events) EXPECT_EQ(payload_faults(&launch_log_shape, e.payload), std::vector<std::string>{});
  EXPECT_EQ(events_of(*app), (std::vector<std::pair<std::string, std::string>>{
                                 {"launch-log", R"({"line":"java -cp x Main","gameDir":"/games/a"})"},
                                 {"launch-log", R"({"line":"[err] warn \"quoted\"\t","gameDir":"/games/a"})"},
                                 {"launch-log", R"({"line":"installer","gameDir":"/games/a"})"},
                                 {"launch-log", R"({"line":"","gameDir":"/games/a"})"},
                                 {"launch-log", "{\"line\":\"caf\xC3\xA9\",\"gameDir\":\"/games/a\"}"},
                             }));
}

// What a loader hands up about its hosts and profiles is worded here.
TEST(LaunchEvents, LoaderNoticesAreWordedForThePlayLog) {
  using launcher::LoaderDocument;
  EXPECT_EQ(launch_log_line(launcher::LoaderWaiting{"NeoForge", LoaderDocument::version_list, "http://h/m.xml", "n-1"}),
            "Waiting for the NeoForge version list at http://h/m.xml; the installed build n-1 launches if it does not "
            "answer");
  EXPECT_EQ(launch_log_line(launcher::LoaderWaiting{"Quilt", LoaderDocument::loader_profile, "u", "q-1"}),
            "Waiting for the Quilt loader profile at u; the installed build q-1 launches if it does not answer");
  EXPECT_EQ(launch_log_line(launcher::LoaderProfileChanged{"FabricMC", "fabric-loader-0.9.0-1.20"}),
            "The FabricMC profile of fabric-loader-0.9.0-1.20 changed; installing it");
}

// The preparation's figures: a new step at once, files and bundle counts
// gathered between two events (a step's last count and its whole byte
// count at once), the bytes of a batch with its rate and time left, and a
// download that receives nothing for ten seconds reads as stalled until a
// byte comes.
TEST(LaunchEvents, PreparationProgressGathersTheFiguresAndTellsAStall) {
  using Clock = PrepareProgress::Clock;
  const Clock::time_point t0{};
  const auto at = [&](double s) { return t0 + std::chrono::milliseconds(static_cast<int>(s * 1000)); };
  PrepareProgress p("/games/b");
  struct Step {
    double at;
    launcher::LaunchEvent event;
    bool due;
  };
  const Step steps[] = {
      {0.0, launcher::Stage{"download"}, true},
      {0.0, corvane::net::DownloadBytes{0, 1000}, true},  // first after the step
      {0.1, corvane::net::DownloadFileDone{1, 3, "a"}, false},
      {0.2, corvane::net::DownloadRate{100.0}, false},
      {0.2, corvane::net::DownloadEta{9.0}, false},
      {0.5, corvane::net::DownloadBytes{100, 1000}, true},
      {5.0, corvane::net::DownloadBytes{100, 1000}, true},
      {10.0, corvane::net::DownloadBytes{100, 1000}, true},
      {10.6, corvane::net::DownloadBytes{100, 1000}, true},  // ten seconds without a byte
      {10.7, corvane::net::DownloadBytes{100, 1000}, false},
      {10.8, corvane::net::DownloadBytes{200, 1000}, true},  // no longer stalled
      {10.9, corvane::net::DownloadFileDone{3, 3, "c"}, true},
      {10.95, corvane::net::DownloadBytes{1000, 1000}, true},  // the whole count at once
      {11.0, launcher::Output{"line"}, false},
  };
  std::vector<bool> stalled;
  for (const Step& s : steps) {
    const bool due = p.apply(s.event, at(s.at));
    EXPECT_EQ(due, s.due) << s.at;
    if (due) p.sent(at(s.at));
    stalled.push_back(p.stalled());
  }
  EXPECT_EQ(stalled, (std::vector<bool>{false, false, false, false, false, false, false, false, true, true, false,
                                        false, false, false}));
  EXPECT_EQ(p.json(), R"({"stage":"download","filesDone":3,"filesTotal":3,"bytesDone":1000,"bytesTotal":1000,)"
                      R"("bytesPerSecond":100.0,"etaSeconds":9.0,"bundleDone":0,"bundleTotal":0,"stalled":false,)"
                      R"("gameDir":"/games/b"})");
  EXPECT_EQ(payload_faults(&launch_progress_shape, p.json()), std::vector<std::string>{});
  EXPECT_TRUE(p.apply(launcher::Stage{"verify"}, at(16.0)));
  EXPECT_EQ(p.json(), R"({"stage":"verify","filesDone":0,"filesTotal":0,"bytesDone":0,"bytesTotal":0,)"
                      R"("bytesPerSecond":0.0,"etaSeconds":null,"bundleDone":0,"bundleTotal":0,"stalled":false,)"
                      R"("gameDir":"/games/b"})");
}

TEST(LaunchEvents, ReportsTheExitCodeOnce) {
  struct Case {
    std::string script;
    std::string payload;
  };
  for (const Case& c : std::vector<Case>{{"exit 0", R"({"code":0,"gameDir":"/g"})"},
                                         {"exit 1", R"({"code":1,"gameDir":"/g"})"},
                                         {"exit 255", R"({"code":255,"gameDir":"/g"})"},
                                         {"kill -9 $$", R"({"code":137,"gameDir":"/g"})"}}) {
    platform::process::Command cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", c.script};
    cmd.out = cmd.err = platform::process::Stdio::Null;
    auto child = platform::process::spawn(cmd);
    ASSERT_TRUE(child) << platform::error_string(child.error());
    auto app = std::make_shared<FakeApp>();
    block_on(watch_launch_exit(app, "/g", std::move(*child)));
    EXPECT_EQ(events_of(*app), (std::vector<std::pair<std::string, std::string>>{{"launch-close", c.payload}}))
        << c.script;
    EXPECT_EQ(payload_faults(&launch_close_shape, c.payload), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tarnavel::launch
