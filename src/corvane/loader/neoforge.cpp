#include "corvane/loader/neoforge.hpp"

#include <fmt/format.h>

#include "corvane/loader/neoforge_builds.hpp"
#include "corvane/net/http.hpp"
#include "platform/text/utf8.hpp"

namespace corvane::loader {

namespace fs = std::filesystem;
using error::LoaderError;
using launcher::LoaderResult;
using platform::runtime::Task;

namespace {

constexpr std::string_view kLegacyArtifact = "net/neoforged/forge";
constexpr std::string_view kCurrentArtifact = "net/neoforged/neoforge";

// One try; any failure gives an empty document.
Task<std::string> legacy_metadata(std::string url, platform::http::Client client) {
  auto answer = co_await client.get(url);
  if (!answer || !answer->ok()) co_return std::string();
  co_return std::move(answer->body);
}

}  // namespace

Task<LoaderResult> install_neoforge(ForgeSources sources, launcher::LauncherConfig config,
                                    launcher::LoaderInstallRequest request, platform::http::Client client,
                                    launcher::LaunchSender sender) {
  const fs::path loader_dir = launcher::loader_dir(config, "neoforge");
  std::error_code ec;
  fs::create_directories(loader_dir, ec);
  if (ec)
    co_return std::unexpected(LoaderError{LoaderError::Io{platform::Error(fmt::format(
        "cannot create {}: {}", platform::text::to_valid_utf8(loader_dir.string()), ec.message()))}});

  const std::string& base = sources.services.neoforge_maven;
  auto legacy_doc = co_await legacy_metadata(fmt::format("{}{}/maven-metadata.xml", base, kLegacyArtifact), client);
  std::vector<std::string> builds =
      filter_versions_by_prefix(maven_metadata_versions(legacy_doc), request.game_version + "-");
  const bool legacy = !builds.empty();
  if (!legacy) {
    auto fetch = net::get_with_retry(client, fmt::format("{}{}/maven-metadata.xml", base, kCurrentArtifact),
                                     sources.retry_sleep);
    auto current = co_await std::move(fetch);
    if (!current) co_return std::unexpected(LoaderError{LoaderError::ApiError{std::move(current).error()}});
    builds = filter_versions_by_prefix(maven_metadata_versions(*current), neoforge_version_prefix(request.game_version));
    if (builds.empty())
      co_return std::unexpected(
          LoaderError{LoaderError::VersionNotFound{"NeoForge doesn't support Minecraft " + request.game_version}});
  }
  auto chosen = select_neoforge_version(config.loader_version, builds);
  if (!chosen) co_return std::unexpected(std::move(chosen).error());

  const std::string_view artifact = legacy ? kLegacyArtifact : kCurrentArtifact;
  const std::string file = fmt::format("{}-{}-installer.jar", legacy ? "forge" : "neoforge", *chosen);
  const fs::path installer = loader_dir / "installer" / file;
  const std::string url = fmt::format("{}{}/{}/{}", base, artifact, *chosen, file);
  auto fetched =
      co_await fetch_verified_installer(url, installer, "neoforge", config, client, sources.downloads, sender);
  if (!fetched) co_return std::unexpected(std::move(fetched).error());

  auto id = co_await installer_version_id(installer);
  if (!id) co_return std::unexpected(std::move(id).error());
  InstallerFlavour flavour{launcher::LoaderType::neoforge, legacy, "NeoForge",
                           "NeoForge installer finished but no version JSON was created at {}"};
  auto installed = install_with_installer(std::move(flavour), loader_dir, installer, std::move(*id), std::move(config),
                                          std::move(request), std::move(sources), std::move(sender));
  auto result = co_await std::move(installed);
  co_return result;
}

}  // namespace corvane::loader
