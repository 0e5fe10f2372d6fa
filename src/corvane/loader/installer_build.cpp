#include "corvane/loader/installer_build.hpp"

#include <fmt/format.h>

#include "corvane/launcher/game_data_file.hpp"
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

Task<std::optional<launcher::LoaderInstallOutcome>> installed_build(InstallerBuild build, fs::path loader_dir,
                                                                    ForgeSources sources) {
  const fs::path installer = loader_dir / "installer" / build.file;
  if (!anything_at(installer)) co_return std::nullopt;
  auto id = co_await installer_version_id(installer);
  if (!id) co_return std::nullopt;
  auto check = complete_install(std::move(build.flavour), std::move(loader_dir), std::move(*id), std::move(sources));
  auto complete = co_await std::move(check);
  co_return complete;
}

Task<std::optional<launcher::LoaderInstallOutcome>> recorded_build(InstallerFlavour flavour, fs::path loader_dir,
                                                                   launcher::LauncherConfig config,
                                                                   std::string game_version, std::string cause,
                                                                   ForgeSources sources, launcher::LaunchSender sender) {
  auto load = launcher::load_game_data(launcher::instance_game_dir(config));
  auto data = co_await std::move(load);
  if (!data || data->loader_type != flavour.kind || data->minecraft_version != game_version ||
      !data->loader_version_id)
    co_return std::nullopt;
  const std::string id = *data->loader_version_id;
  const std::string name = flavour.name;
  auto check = complete_install(std::move(flavour), std::move(loader_dir), id, std::move(sources));
  auto complete = co_await std::move(check);
  if (!complete) co_return std::nullopt;
  co_await send_log(std::move(sender), fmt::format("{} version list unavailable ({}); launching the installed build {}",
                                                   name, cause, id));
  co_return complete;
}

Task<LoaderResult> install_build(InstallerBuild build, fs::path loader_dir, launcher::LauncherConfig config,
                                 launcher::LoaderInstallRequest request, platform::http::Client client,
                                 ForgeSources sources, launcher::LaunchSender sender) {
  auto installed = co_await installed_build(build, loader_dir, sources);
  if (installed) co_return std::move(*installed);

  const fs::path installer = loader_dir / "installer" / build.file;
  auto fetched = co_await fetch_verified_installer(build.url, installer, build.label, config, client,
                                                   sources.downloads, sender);
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  auto id = co_await installer_version_id(installer);
  if (!id) co_return std::unexpected(std::move(id).error());
  auto install = install_with_installer(std::move(build.flavour), std::move(loader_dir), installer, std::move(*id),
                                        std::move(config), std::move(request), std::move(sources),
                                        std::move(sender));
  auto result = co_await std::move(install);
  co_return result;
}

}  // namespace corvane::loader
