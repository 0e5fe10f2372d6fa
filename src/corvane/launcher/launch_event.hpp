// The messages of one launch, carried on one bounded channel from the
// preparation, the installers, the game start and the output readers to the
// task that forwards them to the front end.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

#include "corvane/net/progress.hpp"
#include "platform/runtime/channel.hpp"

namespace corvane::launcher {

// A progress line of a loader installer.
struct InstallLog {
  std::string line;
};
// A loader installer asks a host once while an installed build stands ready
// to launch instead: its list of builds or a build's profile at `url`.
enum class LoaderDocument { version_list, loader_profile };
struct LoaderWaiting {
  std::string loader;  // its name in the texts: "Forge", "FabricMC", ...
  LoaderDocument document;
  std::string url;
  std::string build;  // the installed build's id
};
// The service changed the profile of the installed build `build`, which is
// installed again.
struct LoaderProfileChanged {
  std::string loader;
  std::string build;
};
// A preparation has finished.
struct Prepared {};
// A line for the front end's game log: the reported command line, or a line
// of the game's standard output.
struct Output {
  std::string line;
};
// A line of the game's standard error.
struct ErrorOutput {
  std::string line;
};

// A step of the preparation begins: "version", "files", "java", "download",
// "loader", "libraries", "verify", "natives".
struct Stage {
  std::string name;
};

using LaunchEvent =
    std::variant<net::DownloadFileDone, net::DownloadRate, net::DownloadEta, net::BundleProgress, InstallLog, Prepared,
                 Output, ErrorOutput, net::DownloadBytes, Stage, net::FileNote, LoaderWaiting, LoaderProfileChanged>;
using LaunchChannel = platform::runtime::Channel<LaunchEvent>;
using LaunchSender = LaunchChannel::Sender;

// How often a launch's downloads report their bytes.
inline constexpr std::chrono::milliseconds kBytesTick{500};

// Room for this many events; a full channel makes its producers wait.
inline constexpr std::size_t kLaunchChannelCapacity = 256;

}  // namespace corvane::launcher
