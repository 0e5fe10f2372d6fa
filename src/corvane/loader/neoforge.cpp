#include "corvane/loader/neoforge.hpp"

#include <fmt/format.h>

#include "corvane/loader/installer_build.hpp"
#include "corvane/loader/neoforge_builds.hpp"
#include "corvane/net/http.hpp"

namespace corvane::loader {

using error::LoaderError;
using launcher::LoaderResult;
using platform::runtime::Task;

namespace {

constexpr std::string_view kLegacyArtifact = "net/neoforged/forge";
constexpr std::string_view kCurrentArtifact = "net/neoforged/neoforge";

LoaderError list_unavailable(const std::string& cause) {
  return LoaderError{LoaderError::ApiError{"NeoForge version list unavailable: " + cause}};
}

// A NeoForge build of the legacy or the current artifact: its installer is
// <artifact>-<build>-installer.jar in the build's folder of that artifact.
InstallerBuild neoforge_build(const ForgeSources& sources, const std::string& build, bool legacy) {
  const std::string_view artifact = legacy ? kLegacyArtifact : kCurrentArtifact;
  std::string file = fmt::format("{}-{}-installer.jar", legacy ? "forge" : "neoforge", build);
  std::string url = fmt::format("{}{}/{}/{}", sources.services.neoforge_maven, artifact, build, file);
  InstallerFlavour flavour{launcher::LoaderType::neoforge, legacy, "NeoForge",
                           "NeoForge installer finished but no version JSON was created at {}"};
  return InstallerBuild{.flavour = std::move(flavour),
                        .file = std::move(file),
                        .url = std::move(url),
                        .label = "neoforge"};
}

}  // namespace

Task<LoaderResult> install_neoforge(ForgeSources sources, launcher::LauncherConfig config,
                                    launcher::LoaderInstallRequest request, platform::http::Client client,
                                    launcher::LaunchSender sender) {
  auto start = start_install(config, "neoforge");
  if (!start) co_return std::unexpected(std::move(start).error());
  // The legacy artifact lists its builds with the game version and "-" in
  // front; the current one by their own numbers.
  const std::string requested = start->requested;
  const std::string legacy_prefix = request.game_version + "-";
  if (start->exact) {
    // An installed exact build launches without the metadata or the
    // installer; a bare number may be a legacy build or a current one.
    std::vector<InstallerBuild> candidates;
    if (requested.starts_with(legacy_prefix)) {
      candidates.push_back(neoforge_build(sources, requested, true));
    } else {
      candidates.push_back(neoforge_build(sources, legacy_prefix + requested, true));
      candidates.push_back(neoforge_build(sources, requested, false));
    }
    for (InstallerBuild& candidate : candidates) {
      auto installed = co_await installed_build(std::move(candidate), start->loader_dir, sources);
      if (installed) co_return std::move(*installed);
    }
  }

  // A default choice whose list cannot be read launches the build this
  // folder last launched, when that is installed.
  auto recorded = [&](std::string cause) {
    return recorded_build(neoforge_build(sources, "", false).flavour, start->loader_dir, config,
                          request.game_version, std::move(cause), sources, sender);
  };
  const std::string& base = sources.services.neoforge_maven;
  // Both documents get the same retries. The legacy one only adds the game
  // versions it covers: when it cannot be read the current one is still
  // asked, but what neither then lists is not called unknown.
  auto legacy_fetch =
      net::get_with_retry(client, fmt::format("{}{}/maven-metadata.xml", base, kLegacyArtifact), sources.retry_sleep);
  auto legacy_doc = co_await std::move(legacy_fetch);
  std::optional<std::string> legacy_unavailable;
  std::vector<std::string> builds;
  if (legacy_doc) builds = filter_versions_by_prefix(maven_metadata_versions(*legacy_doc), legacy_prefix);
  else legacy_unavailable = std::move(legacy_doc).error();
  const bool legacy = !builds.empty();
  if (!legacy) {
    auto fetch = net::get_with_retry(client, fmt::format("{}{}/maven-metadata.xml", base, kCurrentArtifact),
                                     sources.retry_sleep);
    auto current = co_await std::move(fetch);
    if (!current) {
      // With both documents unreadable, both reasons are named, in the
      // order they were asked.
      std::string cause = std::move(current).error();
      if (legacy_unavailable) cause = *legacy_unavailable + "; " + cause;
      if (!start->exact) {
        auto look = recorded(cause);
        auto installed = co_await std::move(look);
        if (installed) co_return std::move(*installed);
      }
      if (legacy_unavailable) co_return std::unexpected(list_unavailable(cause));
      co_return std::unexpected(LoaderError{LoaderError::ApiError{std::move(cause)}});
    }
    builds = filter_versions_by_prefix(maven_metadata_versions(*current), neoforge_version_prefix(request.game_version));
    if (builds.empty() && legacy_unavailable) {
      if (!start->exact) {
        auto look = recorded(*legacy_unavailable);
        auto installed = co_await std::move(look);
        if (installed) co_return std::move(*installed);
      }
      co_return std::unexpected(list_unavailable(*legacy_unavailable));
    }
    if (builds.empty())
      co_return std::unexpected(
          LoaderError{LoaderError::VersionNotFound{"NeoForge doesn't support Minecraft " + request.game_version}});
  }
  // A bare number for a game version the legacy artifact serves names the
  // legacy build of that number.
  const std::string wanted =
      legacy && start->exact && !requested.starts_with(legacy_prefix) ? legacy_prefix + requested : requested;
  auto chosen = select_neoforge_version(wanted, builds);
  if (!chosen && legacy_unavailable) co_return std::unexpected(list_unavailable(*legacy_unavailable));
  if (!chosen) co_return std::unexpected(std::move(chosen).error());

  InstallerBuild build = neoforge_build(sources, *chosen, legacy);
  auto install = install_build(std::move(build), start->loader_dir, std::move(config),
                               std::move(request), std::move(client), std::move(sources), std::move(sender));
  auto result = co_await std::move(install);
  co_return result;
}

}  // namespace corvane::loader
