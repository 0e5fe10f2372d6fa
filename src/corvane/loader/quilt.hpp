// The Quilt installer: the Quilt service's version list, the build choice,
// and the profile (in the Fabric services' format) installed by the shared
// steps.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/loader/profile_loader.hpp"

namespace corvane::loader {

struct QuiltLoaderBuild {
  std::string version;
  bool stable = false;  // false when the service leaves it out
};

struct QuiltMeta {
  std::vector<FabricGameVersion> game;
  std::vector<QuiltLoaderBuild> loader;
};

platform::Result<QuiltMeta> parse_quilt_meta(std::string_view text);

// "latest": the first listed build; "recommended": the first whose version
// holds no "beta" (case-sensitive); any other text: that exact version.
std::expected<std::string, error::LoaderError> choose_quilt_build(const std::vector<QuiltLoaderBuild>& builds,
                                                                  std::string_view requested);

class QuiltLoader final : public launcher::Loader {
 public:
  explicit QuiltLoader(LoaderSources sources) : sources_(std::move(sources)) {}
  launcher::LoaderType kind() const override { return launcher::LoaderType::quilt; }
  platform::runtime::Task<LoaderResult> install(launcher::LauncherConfig config, launcher::LoaderInstallRequest request,
                                                platform::http::Client client,
                                                launcher::LaunchSender sender) const override;

 private:
  LoaderSources sources_;
};

}  // namespace corvane::loader

TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::QuiltLoaderBuild);
TARNAVEL_JSON_DECLARE_CODEC(corvane::loader::QuiltMeta);
