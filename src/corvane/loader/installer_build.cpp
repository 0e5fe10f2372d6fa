/*
 * Brings an installer-based build to a launch with the least work: used as it is installed,
 * repaired from its kept installer, or installed from a fetched one. recorded_build serves a
 * default choice and yields a Fallback, while install_build hands what installed_build found to
 * install_checked. The install record travels inside InstalledState, so a repair takes its id and
 * installer from there. Every repair or install ends in install_with_installer, and a record's
 * installer is used only while kept_installer finds no fault in it.
 */
#include "corvane/loader/installer_build.hpp"

#include <fmt/format.h>

#include "corvane/loader/install_record.hpp"
#include "corvane/loader/installed_fallback.hpp"
#include "platform/error/system_error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/path_text.hpp"
#include "platform/runtime/blocking.hpp"

namespace corvane::loader {

namespace fs = std::filesystem;
using error::LoaderError;
using launcher::LoaderResult;
using platform::runtime::Task;

LoaderExpected<InstallStart> start_install(const launcher::LauncherConfig& config, std::string_view loader_name) {
  // The comparison is exact, so "latest" and "recommended" are the only texts that leave `exact`
  // false; "1.20.1-47.1.3" sets it.
  InstallStart start{.loader_dir = launcher::loader_dir(config, loader_name),
                     .requested = config.loader_version,
                     .exact = config.loader_version != "latest" && config.loader_version != "recommended"};
  std::error_code ec;
  // The error code is what counts, not the returned bool, which is also false when the folder
  // already exists.
  fs::create_directories(start.loader_dir, ec);
  if (ec)
    return std::unexpected(LoaderError::io(
        platform::error_code_message("cannot create " + platform::fs::path_text(start.loader_dir), ec)));
  return start;
}

Task<InstalledState> installed_build(InstallerBuild build, fs::path loader_dir, ForgeSources sources) {
  // The predicate holds its own copy of the file name, and a record that names no installer never
  // matches.
  auto find = find_install_record(
      loader_dir, [file = build.file](const InstallRecord& r) { return r.installer && *r.installer == file; });
  auto record = co_await std::move(find);
  if (record) {
    // The id is copied out first because the record itself is moved into the same call. No
    // installer path is passed on this road, so a build with a record can be usable after its
    // installer is gone.
    std::string id = record->id;
    auto check = check_installed(std::move(build.flavour), std::move(loader_dir), std::move(id), std::nullopt,
                                 std::move(sources), std::move(record));
    auto state = co_await std::move(check);
    co_return state;
  }
  const fs::path installer = loader_dir / "installer" / build.file;
  InstalledState none;
  // Failures from here on are put into `read` of a state without record or damage, which
  // install_checked takes as a build to fetch and install.
  if (!anything_at(installer)) {
    none.read = std::unexpected(LoaderError{LoaderError::InstallerNotFound{platform::fs::path_text(installer)}});
    co_return none;
  }
  auto id = co_await installer_version_id(installer);
  if (!id) {
    none.read = std::unexpected(std::move(id).error());
    co_return none;
  }
  // A kept installer alone does not show that its install was finished; without the version JSON
  // the build counts as not installed.
  if (!anything_at(installed_version_json(loader_dir, *id))) {
    none.read = std::unexpected(LoaderError{LoaderError::ApiError::of(LoaderError::ApiError::Kind::NotInstalled)});
    co_return none;
  }
  auto check = check_installed(std::move(build.flavour), std::move(loader_dir), std::move(*id), installer,
                               std::move(sources));
  auto state = co_await std::move(check);
  co_return state;
}

namespace {

// The kept installer that names `version_id`, if any.
Task<std::optional<fs::path>> installer_naming(fs::path loader_dir, std::string version_id) {
  // A folder that cannot be opened or listed gives an empty list, so the search ends with no
  // installer instead of an error.
  auto listing = platform::runtime::run_blocking([dir = loader_dir / "installer"] {
    std::vector<fs::path> kept;
    auto handle = platform::fs::DirHandle::open(dir);
    if (!handle) return kept;
    auto entries = handle->entries();
    if (!entries) return kept;
    for (const platform::fs::DirEntry& entry : *entries)
      if (entry.kind == platform::fs::EntryKind::file) kept.push_back(dir / entry.name);
    return kept;
  });
  const std::vector<fs::path> kept = co_await std::move(listing);
  for (const fs::path& installer : kept) {
    // Each candidate is opened until one names the wanted id. One whose id cannot be read is
    // passed over, so a broken jar does not hide a good one after it.
    auto id = co_await installer_version_id(installer);
    if (id && *id == version_id) co_return installer;
  }
  co_return std::nullopt;
}

}  // namespace

namespace {

// An error's own text, without the kind its display puts in front.
std::string inner_text(const LoaderError& e) {
  // The result is set into the middle of longer messages, where a kind prefix would break the
  // sentence. Errors other than these two keep their full display text.
  if (const auto* io = std::get_if<LoaderError::Io>(&e.value)) return platform::error_string(io->error);
  if (const auto* api = std::get_if<LoaderError::ApiError>(&e.value)) return api->text();
  return e.display();
}

// "; the kept installer P is missing" (or "does not match its SHA-1 D",
// the digest its record holds) when the record names one that is not sound;
// empty otherwise.
std::string kept_installer_text(const std::optional<KeptInstaller>& kept, const std::optional<InstallRecord>& record) {
  // An empty path leaves no file to name, so nothing is added even though the fault is set.
  if (!kept || kept->fault == FileFault::none || kept->path.empty()) return {};
  const std::string sha1 = record ? record->installer_sha1.value_or("") : "";
  UnsoundFile file{platform::fs::path_text(kept->path), kept->fault, sha1};
  return "; the kept installer " + fault_text(file);
}

// "{name} build {id}: A is missing, and has no download address; the kept
// installer K is missing": a build that cannot be repaired from what is kept.
std::string unrepaired_text(const std::string& name, const std::string& id, const std::vector<UnsoundFile>& damage,
                            const std::optional<KeptInstaller>& kept, const std::optional<InstallRecord>& record) {
  return fmt::format("{} build {}: {}{}", name, id, damage_text(damage), kept_installer_text(kept, record));
}

// Puts the damage first and the cause last, as in "Forge build X: A is missing; it cannot be
// installed again: timed out". The result is an Io error whatever kind `cause` had, so callers
// cannot tell the causes apart by kind.
LoaderError cannot_install_again(const std::string& unrepaired, const LoaderError& cause) {
  return LoaderError::io(fmt::format("{}; it cannot be installed again: {}", unrepaired, inner_text(cause)));
}

// The kept installer the state's record names, and what is wrong with it.
Task<std::optional<KeptInstaller>> recorded_installer(fs::path loader_dir, std::optional<InstallRecord> record) {
  // No value means there is no record at all; a record whose installer is missing or changed gives
  // a value with a fault. Callers use the installer in neither case.
  if (!record) co_return std::nullopt;
  auto job = platform::runtime::run_blocking(
      [loader_dir, record = std::move(*record)] { return kept_installer(loader_dir, record); });
  auto kept = co_await std::move(job);
  co_return kept;
}

}  // namespace

// Ends in one of three ways: a fallback ready to launch, a text saying why the recorded build
// could not be repaired, or an empty choice. The empty choice makes unrepaired_or return the
// caller's error unchanged.
Task<RecordedChoice> recorded_build(InstallerFlavour flavour, BuildContext ctx) {
  auto recorded = recorded_version_id(ctx.config, flavour.kind, ctx.request.game_version, ctx.loader_dir);
  auto id = co_await std::move(recorded);
  if (!id) co_return RecordedChoice{};
  auto read_record = read_install_record(ctx.loader_dir, *id);
  auto record = co_await std::move(read_record);
  std::optional<fs::path> installer;
  // The kept installers are searched only when there is no record, since the search may have to
  // open every one of them.
  if (!record) installer = co_await installer_naming(ctx.loader_dir, *id);
  // Flavour, context and id are copied here because the repair below still needs them.
  auto check = check_installed(flavour, ctx.loader_dir, *id, std::move(installer), ctx.sources, std::move(record));
  InstalledState state = co_await std::move(check);
  if (state.usable()) co_return RecordedChoice{RecordedBuild{std::move(*id), std::move(*state.read)}, std::nullopt};
  // Without a record nothing says which build and installer made these files, so no repair is
  // tried.
  if (!state.record) co_return RecordedChoice{};

  // A build its install recorded is repaired before any list is asked, from
  // the installer it was installed from while that is still the one the
  // record names.
  auto find_kept = recorded_installer(ctx.loader_dir, state.record);
  std::optional<KeptInstaller> kept = co_await std::move(find_kept);
  // No repair is possible here. Without known damage there is nothing to report either, so the
  // choice stays empty.
  if (!kept || kept->fault != FileFault::none) {
    if (state.damage.empty()) co_return RecordedChoice{};
    co_return RecordedChoice{std::nullopt, unrepaired_text(flavour.name, *id, state.damage, kept, state.record)};
  }
  // Build and name are copied before the record and the flavour are moved into the install; the
  // name is needed again if the repair fails.
  const std::string build = state.record->build;
  const std::string name = flavour.name;
  auto repair = install_with_installer(std::move(flavour), std::move(ctx), kept->path, *id, build,
                                       std::move(state.record));
  auto repaired = co_await std::move(repair);
  if (!repaired)
    co_return RecordedChoice{std::nullopt, fmt::format("{} build {}: {}", name, *id, inner_text(repaired.error()))};
  co_return RecordedChoice{RecordedBuild{std::move(*id), std::move(*repaired)}, std::nullopt};
}

LoaderError unrepaired_or(const RecordedChoice& recorded, LoaderError error) {
  if (!recorded.unrepaired) return error;
  return cannot_install_again(*recorded.unrepaired, error);
}

Task<LoaderResult> install_build(InstallerBuild build, BuildContext ctx, Fallback fallback) {
  // The build and the context's parts are passed as copies, because install_checked takes over the
  // originals afterwards.
  auto look = installed_build(build, ctx.loader_dir, ctx.sources);
  InstalledState installed = co_await std::move(look);
  auto install = install_checked(std::move(build), std::move(installed), std::move(ctx), std::move(fallback));
  auto result = co_await std::move(install);
  co_return result;
}

Task<LoaderResult> install_checked(InstallerBuild build, InstalledState installed, BuildContext ctx,
                                   Fallback fallback) {
  if (installed.usable()) co_return std::move(installed.read);

  // A recorded build is repaired from the installer it was installed from,
  // as long as that is still the one the record names: nothing to fetch.
  auto find_kept = recorded_installer(ctx.loader_dir, installed.record);
  std::optional<KeptInstaller> kept = co_await std::move(find_kept);
  fs::path installer = ctx.loader_dir / "installer" / build.file;
  std::string id;
  // A value in `kept` implies that installed.record is set, because recorded_installer returns
  // none without one. That makes reading the record's id below valid.
  if (kept && kept->fault == FileFault::none) {
    installer = kept->path;
    id = installed.record->id;
  } else {
    auto fetched = co_await fetch_verified_installer(build.url, installer, build.label, ctx.config, ctx.client,
                                                     ctx.sources.downloads, ctx.sender);
    if (!fetched) {
      // The fallback comes before the damage text: a launch that can go on does not fail over a
      // build that could not be fetched.
      if (fallback) {
        auto launch = launch_fallback(ctx.sender, build.flavour.name, "installer", inner_text(fetched.error()),
                                      std::move(*fallback));
        auto outcome = co_await std::move(launch);
        co_return outcome;
      }
      // A build that lost a file only its install makes says so, whatever
      // keeps it from being installed again.
      if (!installed.damage.empty()) {
        // The version is named from the record, else from what was read back, else left empty.
        std::string version = installed.record ? installed.record->id
                                               : (installed.read ? installed.read->version_id.value_or("") : "");
        co_return std::unexpected(cannot_install_again(
            unrepaired_text(build.flavour.name, version, installed.damage, kept, installed.record), fetched.error()));
      }
      co_return std::unexpected(std::move(fetched).error());
    }
    // The id is read from the fetched jar and not assumed from the old record, since the jar
    // decides which version gets installed.
    auto named = co_await installer_version_id(installer);
    if (!named) co_return std::unexpected(std::move(named).error());
    id = std::move(*named);
  }
  std::optional<InstallRecord> record;
  // A record is handed on only when it belongs to the id being installed, so a fetched installer
  // that names another version starts without one.
  if (installed.record && installed.record->id == id) record = std::move(installed.record);
  // Name and sender are saved before the flavour and the context are moved away. `build.build`
  // stays readable, since only the flavour member is moved.
  const std::string name = build.flavour.name;
  launcher::LaunchSender sender = ctx.sender;
  auto install = install_with_installer(std::move(build.flavour), std::move(ctx), installer, std::move(id), build.build,
                                        std::move(record));
  auto result = co_await std::move(install);
  // The fallback is still whole here, because the earlier use of it returns at once.
  if (!result && fallback) {
    auto launch = launch_fallback(std::move(sender), name, "build " + build.build, result.error().display(),
                                  std::move(*fallback));
    auto outcome = co_await std::move(launch);
    co_return outcome;
  }
  co_return result;
}

}  // namespace corvane::loader
