// Java runtime provisioning: the user's own executable, else a runtime
// already installed below the root, else one fetched from the game vendor's
// runtime index, else an Adoptium release archive. A runtime is assembled in
// a hidden sibling folder and renamed into place once complete, so an
// interrupted install never counts as installed and is redone next time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/endpoints.hpp"
#include "corvane/error/core_error.hpp"
#include "corvane/game/java.hpp"
#include "corvane/game/platform.hpp"
#include "corvane/game/version.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/net/downloader.hpp"
#include "corvane/net/progress.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timer.hpp"

namespace corvane::launcher {

struct RequiredJava {
  std::string name;  // "jre-<major>"
  std::uint32_t major = 8;
};

// The runtime the version needs: the `component` setting read as a number
// when set (8 when it is no number), else the document's Java major, else 8.
RequiredJava required_java(const LauncherConfig& config, const game::MinecraftVersionJson& version);

// The component name looked up in the runtime index.
std::string java_component_for_version(const LauncherConfig& config, const game::MinecraftVersionJson& version);

// The Adoptium feature release serving a major version: the next of 8, 11,
// 17, 21, 25 at or above it, 25 above that.
std::uint32_t adoptium_feature_version(std::uint32_t major);

// root/"runtime"/runtime name/platform key.
std::filesystem::path java_runtime_home(const std::filesystem::path& root, std::string_view runtime_name,
                                        const game::GamePlatform& platform = game::host_platform());

// The runtime's executable below its home (not tested for existence).
std::filesystem::path java_executable(const std::filesystem::path& home,
                                      const game::GamePlatform& platform = game::host_platform());

// Where runtimes come from; the defaults are the production services.
struct JavaSources {
  std::string runtime_index = tarnavel::app::Endpoints::Game{}.runtime_index;
  // Base of the Adoptium API (no trailing slash).
  std::string adoptium = tarnavel::app::Endpoints::Game{}.adoptium;
  net::DownloaderOptions downloader = {};
  // Pause between metadata retries; the real sleep when empty.
  platform::runtime::SleepFn sleep = {};
};

// Makes sure a runtime for the version is there and says where its
// executable is. Download progress goes to `progress`.
platform::runtime::Task<error::CoreResult<game::JavaInfo>> ensure_java(LauncherConfig config,
                                                                       game::MinecraftVersionJson version,
                                                                       platform::http::Client client,
                                                                       net::ProgressSender progress,
                                                                       JavaSources sources = {});

// The installed runtime at `java_path` (the Java a kept preparation
// launches) with every file put back in its published mode, as ensure_java
// puts a present runtime right, each file it mends named on `progress`.
// Nothing happens for a Java that is not the launcher's runtime for the
// version (the player's own, or one elsewhere), nor for one that is gone.
// Without `may_fetch` a home that kept no record of its manifest is left as
// it is, with no look at the index.
platform::runtime::Task<error::CoreResult<void>> mend_java_modes(LauncherConfig config,
                                                                 game::MinecraftVersionJson version,
                                                                 std::string java_path, platform::http::Client client,
                                                                 net::ProgressSender progress, JavaSources sources,
                                                                 bool may_fetch);

}  // namespace corvane::launcher
