// The Forge installer: build choice from the version list and the
// promotions, the verified installer, and the shared install steps.
#pragma once

#include "corvane/launcher/loader.hpp"
#include "corvane/loader/forge_install.hpp"

namespace corvane::loader {

// Tries the disk before the network: an exact build that is installed and usable is returned
// without fetching the version list, and one with an install record is repaired. Otherwise the
// build is picked from the lists, and a default choice can fall back on the recorded build.
platform::runtime::Task<launcher::LoaderResult> install_forge(ForgeSources sources, launcher::LauncherConfig config,
                                                              launcher::LoaderInstallRequest request,
                                                              platform::http::Client client,
                                                              launcher::LaunchSender sender);

class ForgeInstaller final : public launcher::Loader {
 public:
  explicit ForgeInstaller(ForgeSources sources) : sources_(std::move(sources)) {}
  launcher::LoaderType kind() const override { return launcher::LoaderType::forge; }
  platform::runtime::Task<launcher::LoaderResult> install(launcher::LauncherConfig config,
                                                          launcher::LoaderInstallRequest request,
                                                          platform::http::Client client,
                                                          launcher::LaunchSender sender) const override {
    // `sources_` is copied into the task, so the task can outlive this object and later installs
    // find the sources unchanged.
    return install_forge(sources_, std::move(config), std::move(request), std::move(client), std::move(sender));
  }

 private:
  ForgeSources sources_;
};

}  // namespace corvane::loader
