#include "corvane/loader/forge.hpp"

#include <fmt/format.h>

#include "corvane/loader/forge_builds.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::loader {

namespace fs = std::filesystem;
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
  const fs::path loader_dir = launcher::loader_dir(config, "forge");
  std::error_code ec;
  fs::create_directories(loader_dir, ec);
  if (ec)
    co_return std::unexpected(LoaderError{LoaderError::Io{platform::Error(fmt::format(
        "cannot create {}: {}", platform::text::to_valid_utf8(loader_dir.string()), ec.message()))}});

  auto list = co_await forge_version_list(sources, client);
  if (!list) co_return std::unexpected(std::move(list).error());
  auto builds = list->find(request.game_version);
  if (builds == list->end())
    co_return std::unexpected(
        LoaderError{LoaderError::VersionNotFound{"Forge doesn't support Minecraft " + request.game_version}});

  std::optional<Promotions> promotions;
  const std::string& requested = config.loader_version;
  if (requested == "latest" || requested == "recommended") promotions = co_await forge_promotions(sources, client);
  auto chosen = choose_forge_version(requested, request.game_version, builds->second, promotions);
  if (!chosen) co_return std::unexpected(std::move(chosen).error());

  const std::string file = fmt::format("forge-{}-installer.jar", *chosen);
  const fs::path installer = loader_dir / "installer" / file;
  const std::string url = fmt::format("{}net/minecraftforge/forge/{}/{}", sources.services.forge_maven, *chosen, file);
  auto fetched = co_await fetch_verified_installer(url, installer, "forge", config, client, sources.downloads, sender);
  if (!fetched) co_return std::unexpected(std::move(fetched).error());

  auto id = co_await installer_version_id(installer);
  if (!id) co_return std::unexpected(std::move(id).error());
  InstallerFlavour flavour{launcher::LoaderType::forge, false, "Forge",
                           "Forge install finished but no version JSON found at {}"};
  auto installed = install_with_installer(std::move(flavour), loader_dir, installer, std::move(*id), std::move(config),
                                          std::move(request), std::move(sources), std::move(sender));
  auto result = co_await std::move(installed);
  co_return result;
}

}  // namespace corvane::loader
