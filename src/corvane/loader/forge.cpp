#include "corvane/loader/forge.hpp"

#include <fmt/format.h>

#include "corvane/loader/forge_builds.hpp"
#include "corvane/loader/installed_fallback.hpp"
#include "corvane/loader/installer_build.hpp"
#include "corvane/net/http.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::loader {

using error::LoaderError;
using launcher::LoaderResult;
using platform::runtime::Task;

namespace {

// The version list: the published one, else the built-in copy, with why the
// published one could not be fetched.
struct VersionList {
  ForgeVersionList builds;
  std::optional<net::TextFetchFailure> unavailable;  // set when the builds are the built-in copy's
};

std::string version_list_url(const ForgeSources& sources) {
  return sources.services.forge_files + "/net/minecraftforge/forge/maven-metadata.json";
}

std::string promotions_url(const ForgeSources& sources) {
  return sources.services.forge_files + "/net/minecraftforge/forge/promotions_slim.json";
}

Task<LoaderExpected<VersionList>> forge_version_list(ForgeSources sources, platform::http::Client client,
                                                     int attempts) {
  const std::string url = version_list_url(sources);
  auto fetch = net::fetch_text(std::move(client), url, sources.retry_sleep, attempts);
  auto text = co_await std::move(fetch);
  if (text) {
    auto list = parse_forge_version_list(*text);
    if (!list)
      co_return std::unexpected(LoaderError{LoaderError::Http{platform::Error(
          fmt::format("GET {}: failed to parse JSON: {}", url, platform::error_string(list.error())))}});
    co_return VersionList{std::move(*list), std::nullopt};
  }
  std::string_view builtin_text = sources.builtin_forge_versions;
  if (platform::text::trim(builtin_text).empty()) builtin_text = "{}";
  auto builtin = parse_forge_version_list(builtin_text);
  if (!builtin) co_return std::unexpected(LoaderError{LoaderError::Json{builtin.error()}});
  co_return VersionList{std::move(*builtin), std::move(text).error()};
}

// The fetch's error goes along with its text: it tells a status or a host
// that did not answer.
LoaderError forge_list_unavailable(const net::TextFetchFailure& failure) {
  return LoaderError{LoaderError::ApiError::list_unavailable("Forge", failure.text, failure.error)};
}

// A Forge build: its installer is forge-<build>-installer.jar in the build's
// folder of the Forge Maven repository.
InstallerBuild forge_build(const ForgeSources& sources, const std::string& build) {
  std::string file = fmt::format("forge-{}-installer.jar", build);
  std::string url = fmt::format("{}net/minecraftforge/forge/{}/{}", sources.services.forge_maven, build, file);
  return InstallerBuild{.flavour = InstallerFlavour{launcher::LoaderType::forge, false, "Forge",
                                                    "Forge install finished but no version JSON found at {}"},
                        .build = build,
                        .file = std::move(file),
                        .url = std::move(url),
                        .label = "forge"};
}

// The promotions, or why they cannot be fetched or read.
Task<net::Fetched<Promotions>> forge_promotions(ForgeSources sources, platform::http::Client client, int attempts) {
  auto fetched = co_await net::get_json_with_retry<Promotions>(std::move(client), promotions_url(sources),
                                                               parse_promotions, sources.retry_sleep, attempts);
  if (!fetched) co_return std::unexpected(std::move(fetched.error().text));
  co_return std::move(*fetched);
}

}  // namespace

Task<LoaderResult> install_forge(ForgeSources sources, launcher::LauncherConfig config,
                                 launcher::LoaderInstallRequest request, platform::http::Client client,
                                 launcher::LaunchSender sender) {
  auto start = start_install(config, "forge");
  if (!start) co_return std::unexpected(std::move(start).error());
  BuildContext ctx{start->loader_dir, config, request, client, sources, sender};
  // An exact build is the build itself: once it is installed, neither the
  // version list nor the installer is needed to launch it, and one its
  // install recorded is repaired without the list.
  if (start->exact) {
    InstallerBuild build = forge_build(sources, start->requested);
    auto look = installed_build(build, start->loader_dir, sources);
    auto installed = co_await std::move(look);
    if (installed.usable()) co_return std::move(installed.read);
    if (installed.record) {
      auto repair = install_checked(std::move(build), std::move(installed), std::move(ctx));
      auto repaired = co_await std::move(repair);
      co_return repaired;
    }
  }

  // A default choice whose lists cannot be read launches the build this
  // game directory last launched, when that is installed (repaired first
  // from its kept installer when it needs to be); with one at hand, a host
  // that does not answer is asked once.
  RecordedChoice recorded;
  if (!start->exact) {
    auto look = recorded_build(forge_build(sources, "").flavour, ctx);
    recorded = co_await std::move(look);
  }
  Fallback fallback = recorded.fallback;
  const int attempts = list_attempts(fallback);
  co_await say_waiting(sender, "Forge", launcher::LoaderDocument::version_list, version_list_url(sources), fallback);
  auto list = co_await forge_version_list(sources, client, attempts);
  if (!list || list->unavailable) {
    if (fallback) {
      std::string cause;
      if (list)
        cause = list->unavailable->text;
      else
        cause = list.error().display();
      auto launch = launch_fallback(sender, "Forge", "version list", std::move(cause), std::move(*fallback));
      auto outcome = co_await std::move(launch);
      co_return outcome;
    }
    if (!list) co_return std::unexpected(unrepaired_or(recorded, std::move(list).error()));
  }
  auto builds = list->builds.find(request.game_version);
  if (builds == list->builds.end()) {
    // The built-in copy only stands in for the list: what it lacks may be
    // published.
    if (list->unavailable)
      co_return std::unexpected(unrepaired_or(recorded, forge_list_unavailable(*list->unavailable)));
    co_return std::unexpected(
        LoaderError{LoaderError::VersionNotFound{"Forge doesn't support Minecraft " + request.game_version}});
  }

  std::optional<Promotions> promotions;
  if (!start->exact) {
    auto fetched = co_await forge_promotions(sources, client, attempts);
    if (fetched) {
      promotions = std::move(*fetched);
    } else if (fallback) {
      auto launch = launch_fallback(sender, "Forge", "promotions", std::move(fetched).error(), std::move(*fallback));
      auto outcome = co_await std::move(launch);
      co_return outcome;
    }
  }
  auto chosen = choose_forge_version(start->requested, request.game_version, builds->second, promotions);
  if (!chosen && list->unavailable)
    co_return std::unexpected(unrepaired_or(recorded, forge_list_unavailable(*list->unavailable)));
  if (!chosen) co_return std::unexpected(std::move(chosen).error());

  InstallerBuild build = forge_build(sources, *chosen);
  // A default choice whose new build cannot be had launches the recorded
  // one, whatever part of the new build failed.
  auto install = install_build(std::move(build), std::move(ctx), std::move(fallback));
  auto result = co_await std::move(install);
  co_return result;
}

}  // namespace corvane::loader
