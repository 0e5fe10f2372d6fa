#include "corvane/loader/installer_build.hpp"

#include <fmt/format.h>

#include "corvane/loader/installed_fallback.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/utf8.hpp"

namespace corvane::loader {

namespace fs = std::filesystem;
using error::LoaderError;
using launcher::LoaderResult;
using platform::runtime::Task;

LoaderExpected<InstallStart> start_install(const launcher::LauncherConfig& config, std::string_view loader_name) {
  InstallStart start{.loader_dir = launcher::loader_dir(config, loader_name),
                     .requested = config.loader_version,
                     .exact = config.loader_version != "latest" && config.loader_version != "recommended"};
  std::error_code ec;
  fs::create_directories(start.loader_dir, ec);
  if (ec)
    return std::unexpected(LoaderError{LoaderError::Io{platform::Error(fmt::format(
        "cannot create {}: {}", platform::text::to_valid_utf8(start.loader_dir.string()), ec.message()))}});
  return start;
}

Task<InstalledState> installed_build(InstallerBuild build, fs::path loader_dir, ForgeSources sources) {
  const fs::path installer = loader_dir / "installer" / build.file;
  InstalledState none;
  if (!anything_at(installer)) {
    none.read = std::unexpected(LoaderError{LoaderError::InstallerNotFound{platform::text::to_valid_utf8(installer.string())}});
    co_return none;
  }
  auto id = co_await installer_version_id(installer);
  if (!id) {
    none.read = std::unexpected(std::move(id).error());
    co_return none;
  }
  if (!anything_at(installed_version_json(loader_dir, *id))) {
    none.read = std::unexpected(LoaderError{LoaderError::ApiError{"not installed"}});
    co_return none;
  }
  auto check = check_installed(std::move(build.flavour), std::move(loader_dir), std::move(*id), installer,
                               std::move(sources));
  auto state = co_await std::move(check);
  co_return state;
}

namespace {

// The kept installer that names `version_id`, if any.
Task<std::optional<fs::path>> kept_installer(fs::path loader_dir, std::string version_id) {
  auto listing = platform::runtime::run_blocking([dir = loader_dir / "installer"] {
    std::vector<fs::path> kept;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (entry.is_regular_file(ec)) kept.push_back(entry.path());
    return kept;
  });
  const std::vector<fs::path> kept = co_await std::move(listing);
  for (const fs::path& installer : kept) {
    auto id = co_await installer_version_id(installer);
    if (id && *id == version_id) co_return installer;
  }
  co_return std::nullopt;
}

}  // namespace

Task<Fallback> recorded_build(InstallerFlavour flavour, fs::path loader_dir, launcher::LauncherConfig config,
                             std::string game_version, ForgeSources sources) {
  auto recorded = recorded_version_id(std::move(config), flavour.kind, std::move(game_version), loader_dir);
  auto id = co_await std::move(recorded);
  if (!id) co_return std::nullopt;
  auto installer = co_await kept_installer(loader_dir, *id);
  auto check = check_installed(std::move(flavour), std::move(loader_dir), *id, std::move(installer),
                               std::move(sources));
  InstalledState state = co_await std::move(check);
  if (!state.usable()) co_return std::nullopt;
  co_return RecordedBuild{std::move(*id), std::move(*state.read)};
}

namespace {

// An Io error's own text, without the "IO error: " of its display.
std::string inner_text(const LoaderError& e) {
  if (const auto* io = std::get_if<LoaderError::Io>(&e.value)) return platform::error_string(io->error);
  return e.display();
}

}  // namespace

Task<LoaderResult> install_build(InstallerBuild build, fs::path loader_dir, launcher::LauncherConfig config,
                                 launcher::LoaderInstallRequest request, platform::http::Client client,
                                 ForgeSources sources, launcher::LaunchSender sender) {
  auto look = installed_build(build, loader_dir, sources);
  InstalledState installed = co_await std::move(look);
  if (installed.usable()) co_return std::move(installed.read);

  const fs::path installer = loader_dir / "installer" / build.file;
  auto fetched = co_await fetch_verified_installer(build.url, installer, build.label, config, client,
                                                   sources.downloads, sender);
  if (!fetched) {
    // A build that lost a file only its install makes says so, whatever
    // keeps it from being installed again.
    if (installed.read && !installed.damage.empty())
      co_return std::unexpected(LoaderError{LoaderError::Io{platform::Error(
          fmt::format("{} build {}: {}; it cannot be installed again: {}", build.flavour.name,
                      installed.read->version_id.value_or(""), damage_text(installed.damage), inner_text(fetched.error())))}});
    co_return std::unexpected(std::move(fetched).error());
  }
  auto id = co_await installer_version_id(installer);
  if (!id) co_return std::unexpected(std::move(id).error());
  auto install = install_with_installer(std::move(build.flavour), std::move(loader_dir), installer, std::move(*id),
                                        std::move(config), std::move(request), std::move(sources),
                                        std::move(sender));
  auto result = co_await std::move(install);
  co_return result;
}

}  // namespace corvane::loader
