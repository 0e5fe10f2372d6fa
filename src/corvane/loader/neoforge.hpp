// The NeoForge installer: builds from the Maven metadata of the legacy
// "forge" artifact (game versions it covers) or else the current
// "neoforge" artifact, then the shared install steps.
#pragma once

#include "corvane/launcher/loader.hpp"
#include "corvane/loader/forge_install.hpp"

namespace corvane::loader {

platform::runtime::Task<launcher::LoaderResult> install_neoforge(ForgeSources sources, launcher::LauncherConfig config,
                                                                 launcher::LoaderInstallRequest request,
                                                                 platform::http::Client client,
                                                                 launcher::LaunchSender sender);

class NeoForgeInstaller final : public launcher::Loader {
 public:
  explicit NeoForgeInstaller(ForgeSources sources) : sources_(std::move(sources)) {}
  launcher::LoaderType kind() const override { return launcher::LoaderType::neoforge; }
  platform::runtime::Task<launcher::LoaderResult> install(launcher::LauncherConfig config,
                                                          launcher::LoaderInstallRequest request,
                                                          platform::http::Client client,
                                                          launcher::LaunchSender sender) const override {
    return install_neoforge(sources_, std::move(config), std::move(request), std::move(client), std::move(sender));
  }

 private:
  ForgeSources sources_;
};

}  // namespace corvane::loader
