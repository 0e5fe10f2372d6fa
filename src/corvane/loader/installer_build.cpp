#include "corvane/loader/installer_build.hpp"

#include <fmt/format.h>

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
  if (!id || !anything_at(installed_version_json(loader_dir, *id))) co_return std::nullopt;
  auto read = co_await read_installed(std::move(build.flavour), std::move(loader_dir), std::move(*id),
                                      std::move(sources));
  if (!read) co_return std::nullopt;
  co_return std::move(*read);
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
