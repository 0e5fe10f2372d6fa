#include "corvane/loader/forge.hpp"

#include <fmt/format.h>

#include "corvane/loader/forge_builds.hpp"
#include "corvane/loader/installer_build.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::loader {

using error::LoaderError;
using launcher::LoaderResult;
using platform::runtime::Task;

namespace {

// The published list; the built-in copy when it cannot be fetched.
Task<LoaderExpected<ForgeVersionList>> forge_version_list(const ForgeSources& sources, platform::http::Client client) {
  const std::string url = sources.services.forge_files + "/net/minecraftforge/forge/maven-metadata.json";
  auto answer = co_await client.get(url);
  std::string cause;
  if (!answer) {
    cause = fmt::format("GET {}: {}", url, platform::error_string(answer.error()));
  } else if (!answer->ok()) {
    cause = status_text(url, answer->status);
  } else {
    auto list = parse_forge_version_list(answer->body);
    if (!list)
      co_return std::unexpected(LoaderError{LoaderError::Http{platform::Error(
          fmt::format("GET {}: failed to parse JSON: {}", url, platform::error_string(list.error())))}});
    co_return std::move(*list);
  }
  std::string_view builtin_text = sources.builtin_forge_versions;
  if (platform::text::trim(builtin_text).empty()) builtin_text = "{}";
  auto builtin = parse_forge_version_list(builtin_text);
  if (!builtin) co_return std::unexpected(LoaderError{LoaderError::Json{builtin.error()}});
  // An empty built-in copy gives no builds at all: say why rather than
  // claiming the game version is unsupported.
  if (builtin->empty())
    co_return std::unexpected(LoaderError{LoaderError::ApiError{"Forge version list unavailable: " + cause}});
  co_return std::move(*builtin);
}

// A Forge build: its installer is forge-<build>-installer.jar in the build's
// folder of the Forge Maven repository.
InstallerBuild forge_build(const ForgeSources& sources, const std::string& build) {
  std::string file = fmt::format("forge-{}-installer.jar", build);
  std::string url = fmt::format("{}net/minecraftforge/forge/{}/{}", sources.services.forge_maven, build, file);
  return InstallerBuild{.flavour = InstallerFlavour{launcher::LoaderType::forge, false, "Forge",
                                                    "Forge install finished but no version JSON found at {}"},
                        .file = std::move(file),
                        .url = std::move(url),
                        .label = "forge"};
}

// The promotions; none when they cannot be fetched or read.
Task<std::optional<Promotions>> forge_promotions(const ForgeSources& sources, platform::http::Client client) {
  auto answer = co_await client.get(sources.services.forge_files + "/net/minecraftforge/forge/promotions_slim.json");
  if (!answer) co_return std::nullopt;
  auto promotions = parse_promotions(answer->body);
  if (!promotions) co_return std::nullopt;
  co_return std::move(*promotions);
}

}  // namespace

Task<LoaderResult> install_forge(ForgeSources sources, launcher::LauncherConfig config,
                                 launcher::LoaderInstallRequest request, platform::http::Client client,
                                 launcher::LaunchSender sender) {
  auto start = start_install(config, "forge");
  if (!start) co_return std::unexpected(std::move(start).error());
  // An exact build is the build itself: once it is installed, neither the
  // version list nor the installer is needed to launch it.
  if (start->exact) {
    InstallerBuild build = forge_build(sources, start->requested);
    auto installed = co_await installed_build(std::move(build), start->loader_dir, sources);
    if (installed) co_return std::move(*installed);
  }

  auto list = co_await forge_version_list(sources, client);
  if (!list) co_return std::unexpected(std::move(list).error());
  auto builds = list->find(request.game_version);
  if (builds == list->end())
    co_return std::unexpected(
        LoaderError{LoaderError::VersionNotFound{"Forge doesn't support Minecraft " + request.game_version}});

  std::optional<Promotions> promotions;
  if (!start->exact) promotions = co_await forge_promotions(sources, client);
  auto chosen = choose_forge_version(start->requested, request.game_version, builds->second, promotions);
  if (!chosen) co_return std::unexpected(std::move(chosen).error());

  InstallerBuild build = forge_build(sources, *chosen);
  auto install = install_build(std::move(build), start->loader_dir, std::move(config),
                               std::move(request), std::move(client), std::move(sources), std::move(sender));
  auto result = co_await std::move(install);
  co_return result;
}

}  // namespace corvane::loader
