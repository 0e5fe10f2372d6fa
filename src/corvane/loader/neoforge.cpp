#include "corvane/loader/neoforge.hpp"

#include <fmt/format.h>

#include "corvane/loader/installed_fallback.hpp"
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

// `fetch` is the fetch's error, which tells a status or a host that did
// not answer.
LoaderError neoforge_list_unavailable(const std::string& cause, const platform::Error& fetch) {
  return LoaderError{LoaderError::ApiError::list_unavailable("NeoForge", cause, fetch)};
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
                        .build = build,
                        .file = std::move(file),
                        .url = std::move(url),
                        .label = "neoforge"};
}

// One Maven metadata document: its versions when it was read; none with
// why it was not otherwise (the text, and the fetch's error when the fetch
// failed), `missing` when it does not exist (404).
struct MetadataDocument {
  std::optional<std::vector<std::string>> versions;
  bool missing = false;
  std::string failure;
  platform::Error error = {};
  // Neither read nor known not to exist.
  bool unavailable() const { return !versions && !missing; }
};

Task<MetadataDocument> read_metadata(platform::http::Client client, std::string url, platform::runtime::SleepFn sleep,
                                     int attempts) {
  auto fetch = net::fetch_text(std::move(client), url, std::move(sleep), attempts);
  auto text = co_await std::move(fetch);
  MetadataDocument out;
  if (!text) {
    out.missing = text.error().status == 404;
    out.failure = std::move(text.error().text);
    out.error = std::move(text.error().error);
  } else if (!is_maven_metadata(*text)) {
    out.failure = fmt::format("GET {}: the answer is not a Maven metadata document", url);
  } else {
    out.versions = maven_metadata_versions(*text);
  }
  co_return out;
}

// The list is unavailable for `cause` (`fetch` the fetch's error): the
// recorded build, else the error.
Task<LoaderResult> list_unavailable(launcher::LaunchSender sender, RecordedChoice recorded, std::string cause,
                                    platform::Error fetch) {
  LoaderError failure = unrepaired_or(recorded, neoforge_list_unavailable(cause, fetch));
  return fallback_or(std::move(sender), "NeoForge", "version list", std::move(cause), recorded.fallback,
                     std::move(failure));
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
  BuildContext ctx{start->loader_dir, config, request, client, sources, sender};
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
      auto look = installed_build(candidate, start->loader_dir, sources);
      auto installed = co_await std::move(look);
      if (installed.usable()) co_return std::move(installed.read);
      // One its install recorded is repaired without the metadata.
      if (installed.record) {
        auto repair = install_checked(std::move(candidate), std::move(installed), ctx);
        auto repaired = co_await std::move(repair);
        co_return repaired;
      }
    }
  }

  // A default choice whose list cannot be read launches the build this
  // game directory last launched, when that is installed (repaired first
  // from its kept installer when it needs to be); with one at hand, a host
  // that does not answer is asked once.
  RecordedChoice recorded;
  if (!start->exact) {
    auto look = recorded_build(neoforge_build(sources, "", false).flavour, ctx);
    recorded = co_await std::move(look);
  }
  Fallback fallback = recorded.fallback;
  const int attempts = list_attempts(fallback);
  const std::string& base = sources.services.neoforge_maven;
  const std::string legacy_url = fmt::format("{}{}/maven-metadata.xml", base, kLegacyArtifact);
  co_await say_waiting(sender, "NeoForge", launcher::LoaderDocument::version_list, legacy_url, fallback);
  // The legacy document only adds the game versions it covers: when it
  // cannot be read the current one is still asked, but what neither then
  // lists is not called unknown. A document that does not exist (404) lists
  // no builds, as long as the other one is read.
  MetadataDocument legacy_doc = co_await read_metadata(client, legacy_url, sources.retry_sleep, attempts);
  std::vector<std::string> builds;
  if (legacy_doc.versions) builds = filter_versions_by_prefix(*legacy_doc.versions, legacy_prefix);
  const bool legacy = !builds.empty();
  if (!legacy) {
    // One attempt told that the host is down: the current document, on the
    // same host, is not waited for as well.
    if (fallback && legacy_doc.unavailable()) {
      auto fall = list_unavailable(sender, recorded, legacy_doc.failure, legacy_doc.error);
      auto result = co_await std::move(fall);
      co_return result;
    }
    const std::string current_url = fmt::format("{}{}/maven-metadata.xml", base, kCurrentArtifact);
    co_await say_waiting(sender, "NeoForge", launcher::LoaderDocument::version_list, current_url, fallback);
    MetadataDocument current = co_await read_metadata(client, current_url, sources.retry_sleep, attempts);
    if (!legacy_doc.versions && !current.versions) {
      // Neither read: both reasons, in the order they were asked; the kind
      // is the current document's, the one the game version needs.
      auto fall = list_unavailable(sender, recorded, legacy_doc.failure + "; " + current.failure, current.error);
      auto result = co_await std::move(fall);
      co_return result;
    }
    if (current.unavailable()) {
      auto fall = list_unavailable(sender, recorded, current.failure, current.error);
      auto result = co_await std::move(fall);
      co_return result;
    }
    if (current.versions)
      builds = filter_versions_by_prefix(*current.versions, neoforge_version_prefix(request.game_version));
    if (builds.empty() && legacy_doc.unavailable()) {
      auto fall = list_unavailable(sender, recorded, legacy_doc.failure, legacy_doc.error);
      auto result = co_await std::move(fall);
      co_return result;
    }
    if (builds.empty())
      co_return std::unexpected(
          LoaderError{LoaderError::VersionNotFound{"NeoForge doesn't support Minecraft " + request.game_version}});
  }
  // A bare number for a game version the legacy artifact serves names the
  // legacy build of that number.
  const std::string wanted = legacy && start->exact && !requested.starts_with(legacy_prefix) ? legacy_prefix + requested
                                                                                             : requested;
  auto chosen = select_neoforge_version(wanted, builds);
  if (!chosen && legacy_doc.unavailable())
    co_return std::unexpected(unrepaired_or(recorded, neoforge_list_unavailable(legacy_doc.failure, legacy_doc.error)));
  if (!chosen) co_return std::unexpected(std::move(chosen).error());

  InstallerBuild build = neoforge_build(sources, *chosen, legacy);
  // A default choice whose new build cannot be had launches the recorded
  // one, whatever part of the new build failed.
  auto install = install_build(std::move(build), std::move(ctx), std::move(fallback));
  auto result = co_await std::move(install);
  co_return result;
}

}  // namespace corvane::loader
