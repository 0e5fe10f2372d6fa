/*
 * Turns an installer jar into an installed version below the loader's folder.
 * install_from_installer_jar reads the profile and picks the road: without processors,
 * install_old_format needs only the jar's own content; with them, libraries and data files are put
 * in place before the processors run. Files already there and found sound are kept, so a run that
 * stopped halfway can be repeated. On both roads the version JSON is written last, after the steps
 * it depends on.
 */
#include "corvane/loader/installer_jar.hpp"

#include <utility>

#include "platform/fs/atomic_file.hpp"
#include "platform/fs/path_text.hpp"
#include "corvane/launcher/prepare_steps.hpp"
#include "platform/archive/paths.hpp"
#include "platform/archive/read_zip_entry.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::loader {

namespace fs = std::filesystem;
namespace json = platform::json;
using error::LoaderError;
using launcher::LaunchSender;
using platform::runtime::Task;

namespace {

using Bytes = std::optional<std::string>;  // none: no such entry

// The result has two layers: an error when the archive cannot be read, an empty value when it has
// no such entry, and the content otherwise. Callers test `!bytes` first and `!*bytes` second.
Task<std::expected<Bytes, LoaderError>> read_entry(fs::path archive, std::string name) {
  auto read = co_await platform::archive::read_zip_entry(std::move(archive), std::move(name), std::nullopt);
  if (!read)
    co_return std::unexpected(LoaderError{LoaderError::Archive{platform::archive::archive_error_text(read.error())}});
  if (read->kind != platform::archive::ZipLookup::Kind::Bytes) co_return Bytes{};
  co_return Bytes(std::string(read->bytes.begin(), read->bytes.end()));
}

// A file an interrupted install left (empty, a link leading nowhere) is not
// one the install made: it is made again.
bool sound_at(const fs::path& target) { return file_fault(target, "") == FileFault::none; }

// Copies one installer entry to `target` unless a sound file is there
// already or the installer has no such entry.
Task<std::expected<void, LoaderError>> extract_entry(fs::path archive, std::string name, fs::path target) {
  // The jar is not opened in this case, so a sound file stays as it is and is not compared with
  // the entry.
  if (sound_at(target)) co_return std::expected<void, LoaderError>{};
  auto bytes = co_await read_entry(std::move(archive), std::move(name));
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  // A missing entry counts as success and leaves no file; a caller that needs the file has to find
  // that out itself.
  if (!*bytes) co_return std::expected<void, LoaderError>{};
  auto written = co_await write_file_replacing(std::move(target), std::move(**bytes));
  co_return written;
}

Task<std::expected<void, LoaderError>> extract_maven_folder(fs::path installer, fs::path libraries) {
  // With no entry name and a prefix, the lookup gives the names below maven/ and the content is
  // read one entry at a time later.
  auto listed = co_await platform::archive::read_zip_entry(installer, std::nullopt, std::string("maven/"));
  if (!listed)
    co_return std::unexpected(LoaderError{LoaderError::Archive{platform::archive::archive_error_text(listed.error())}});
  for (const std::string& name : listed->names) {
    // Six is the length of "maven/", so "maven/net/a/b.jar" lands at net/a/b.jar below the
    // libraries folder. The folder's own entry leaves an empty rest and is skipped.
    std::string_view rest = std::string_view(name).substr(6);
    if (rest.empty()) continue;
    // The names come from the jar, so a name that safe_join refuses is skipped, and the remaining
    // entries are still extracted.
    auto target = platform::archive::safe_join(libraries, rest);
    if (!target) continue;
    auto done = co_await extract_entry(installer, name, *target);
    if (!done) co_return std::unexpected(std::move(done).error());
  }
  co_return std::expected<void, LoaderError>{};
}

// A present file counts only when it matches the digest its profile gives.
bool present_and_sound(const fs::path& target, const std::optional<std::string>& sha1) {
  if (!anything_at(target)) return false;
  // Without a digest in the profile, being there is enough.
  if (!sha1) return true;
  // A file that cannot be read gives no digest and counts as unsound, so it is downloaded again.
  // The comparison is exact, which is why the caller passes the digest trimmed and in lower case.
  auto digest = platform::crypto::digest_file_hex(target, platform::crypto::DigestAlgorithm::Sha1);
  return digest && *digest == platform::text::to_valid_utf8(*sha1);
}

Task<std::expected<void, LoaderError>> download_profile_libraries(ForgeProfile profile, fs::path libraries,
                                                                  launcher::LauncherConfig config,
                                                                  net::DownloaderOptions options, LaunchSender sender) {
  std::vector<net::DownloadEntry> entries;
  if (profile.libraries) {
    for (const LoaderLibrary& lib : *profile.libraries) {
      // A library with no address has nothing to fetch and is passed over here.
      if (!lib.downloads || !lib.downloads->artifact || lib.downloads->artifact->url.empty()) continue;
      const LoaderArtifact& artifact = *lib.downloads->artifact;
      std::string relative;
      // The profile's own path wins over the one derived from the Maven name. A path that is given
      // but empty does not fall back to the name; the library is skipped below.
      if (artifact.path) {
        relative = *artifact.path;
      } else if (auto maven = platform::archive::maven_path(lib.name)) {
        relative = maven->local_relative();
      }
      if (relative.empty()) continue;
      auto target = platform::archive::safe_join(libraries, relative);
      if (!target) continue;
      std::optional<std::string> sha1;
      if (artifact.sha1) sha1 = platform::text::ascii_lower(platform::text::trim(*artifact.sha1));
      // Hashing a large jar blocks, so it runs off the coroutine's thread with its own copies of
      // path and digest.
      auto check = platform::runtime::run_blocking([t = *target, sha1] { return present_and_sound(t, sha1); });
      if (co_await std::move(check)) continue;
      // A size of 0 stands for a profile that gives none.
      entries.push_back(net::DownloadEntry{.url = artifact.url,
                                           .path = *target,
                                           .dir = target->parent_path(),
                                           .name = platform::fs::path_text(target->filename()),
                                           .label = std::string("forge-lib"),
                                           .sha1 = sha1,
                                           .size = artifact.size.value_or(0)});
    }
  }
  // When every library is already sound, no downloader is created.
  if (entries.empty()) co_return std::expected<void, LoaderError>{};
  // Keeps the count between 1 and 64: 0 becomes 1, 8 stays 8 and 200 becomes 64.
  std::uint32_t concurrency = config.download_concurrency == 0
                                  ? 1
                                  : std::min<std::uint32_t>(config.download_concurrency, 64);
  auto done = co_await download_entries(std::move(entries), std::move(config), concurrency, std::move(options),
                                        std::move(sender));
  co_return done;
}

Task<std::expected<void, LoaderError>> extract_data_files(ForgeProfile profile, fs::path installer, fs::path libraries,
                                                          PatchContext patch) {
  if (!profile.data) co_return std::expected<void, LoaderError>{};
  for (const auto& [key, entry] : *profile.data) {
    std::string value(platform::text::trim(entry.client));
    // Only a value with a leading slash names a file in the jar: "/data/client.lzma" is read as
    // the entry data/client.lzma. Other values are no jar entries and need no extraction.
    if (!value.starts_with('/')) continue;
    std::string name = value.substr(1);
    // BINPATCH goes where binpatch_path puts it for this profile and loader kind; other files keep
    // their entry name below the libraries folder.
    std::optional<fs::path> target = key == "BINPATCH" ? binpatch_path(libraries, profile, patch.kind, patch.legacy)
                                                       : platform::archive::safe_join(libraries, name);
    if (!target) continue;
    auto done = co_await extract_entry(installer, name, *target);
    if (!done) co_return std::unexpected(std::move(done).error());
  }
  co_return std::expected<void, LoaderError>{};
}

// The caller must have checked that versionInfo is set, since it is dereferenced below without a
// test.
Task<std::expected<bool, LoaderError>> install_old_format(ForgeProfile profile, InstallerJarInput in,
                                                          LaunchSender sender) {
  const fs::path libraries = library_dir(in.patch.loader_dir);
  const ForgeInstallSection* install = profile.install ? &*profile.install : nullptr;
  // Extracting the library is optional: when the section, its path or its filePath is missing,
  // only the version JSON is written.
  if (install && install->path && install->filePath) {
    auto maven = platform::archive::maven_path(*install->path);
    std::optional<fs::path> target;
    if (maven) target = platform::archive::safe_join(libraries, maven->local_relative());
    // A sound library from an earlier run is kept, and no log line is sent for it.
    if (target && !sound_at(*target)) {
      auto bytes = co_await read_entry(in.installer, *install->filePath);
      if (!bytes) co_return std::unexpected(std::move(bytes).error());
      if (*bytes) {
        auto written = co_await write_file_replacing(*target, std::move(**bytes));
        if (!written) co_return std::unexpected(std::move(written).error());
        co_await send_log(sender, "[patcher] Old-format Forge: extracted " + maven->file);
      }
    }
  }
  // Written after the library, so a failed extraction returns before this point. Unlike the
  // processor road, this replaces a version JSON that is already there.
  auto written = co_await write_file_replacing(in.version_json,
                                               serialize_forge_version_section_pretty(*profile.versionInfo));
  if (!written) co_return std::unexpected(std::move(written).error());
  co_await send_log(sender, "[patcher] Old-format Forge: wrote version JSON");
  co_return true;
}

}  // namespace

Task<LoaderResultVoid> download_entries(std::vector<net::DownloadEntry> entries, launcher::LauncherConfig config,
                                        std::uint32_t concurrency, net::DownloaderOptions options,
                                        LaunchSender sender) {
  std::optional<platform::url::IpAddress> doh;
  if (config.doh_server) doh = platform::url::parse_ip_address(*config.doh_server);
  auto downloader = net::Downloader::create(config.timeout_secs, concurrency, config.ipv4_only, doh, options);
  if (!downloader)
    co_return std::unexpected(LoaderError{LoaderError::Io{platform::Error(downloader.error().display())}});
  launcher::Forwarding forwarding(std::move(sender), co_await platform::runtime::current_strand());
  auto download = downloader->download_all(std::move(entries), forwarding.sender());
  auto done = co_await std::move(download);
  // Awaited before the result is looked at, so the forwarding is finished after a failed download
  // as well as a good one.
  co_await forwarding.finish();
  if (!done) co_return std::unexpected(LoaderError{LoaderError::Io{platform::Error(done.error().display())}});
  co_return LoaderResultVoid{};
}

Task<std::expected<void, LoaderError>> write_file_replacing(fs::path path, std::string content) {
  // Two results are nested here: the outer one fails when the job itself did, the inner one when
  // the write did. Both become Io errors for the caller.
  auto job = platform::runtime::run_blocking_caught(
      [path, content = std::move(content)] { return platform::fs::write_file_atomic(path, content); });
  auto done = co_await std::move(job);
  if (!done) co_return std::unexpected(LoaderError{LoaderError::Io{platform::Error(done.error())}});
  if (!*done) co_return std::unexpected(LoaderError{LoaderError::Io{done->error()}});
  co_return std::expected<void, LoaderError>{};
}

Task<std::expected<json::Value, LoaderError>> read_install_profile_value(fs::path installer) {
  auto bytes = co_await read_entry(std::move(installer), "install_profile.json");
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  // A jar without a profile gets its own error, apart from a profile that is there but does not
  // parse.
  if (!*bytes) co_return std::unexpected(LoaderError{LoaderError::ProfileNotFound{}});
  auto value = json::parse(**bytes);
  if (!value) co_return std::unexpected(LoaderError{LoaderError::Json{value.error()}});
  co_return std::move(*value);
}

Task<std::expected<ForgeProfile, LoaderError>> read_install_profile(fs::path installer) {
  auto value = co_await read_install_profile_value(std::move(installer));
  if (!value) co_return std::unexpected(std::move(value).error());
  // Only a string is erased; a "version" of another type stays for the deserializer to judge.
  if (json::Object* o = value->if_object(); o && o->find("version") && o->find("version")->is_string())
    o->erase("version");
  // The copy is needed because the deserializer consumes the value, while read_processor_outputs
  // goes through the raw JSON once more to complete the profile.
  const json::Value kept = *value;
  auto profile = deserialize_forge_profile_from_value(std::move(*value));
  if (!profile) co_return std::unexpected(LoaderError{LoaderError::Json{profile.error()}});
  read_processor_outputs(kept, *profile);
  co_return std::move(*profile);
}

Task<std::expected<bool, LoaderError>> install_from_installer_jar(InstallerJarInput in, LaunchSender sender) {
  auto read = co_await read_install_profile(in.installer);
  if (!read) co_return std::unexpected(std::move(read).error());
  ForgeProfile profile = std::move(*read);

  // A missing list and an empty one are treated alike.
  if (!profile.processors || profile.processors->empty()) {
    // False is not an error: it tells the caller that the profile has neither processors nor a
    // version section, and that nothing was written.
    if (!profile.versionInfo) co_return false;
    auto old = co_await install_old_format(std::move(profile), std::move(in), std::move(sender));
    co_return old;
  }

  // The version JSON is held back until the processors are done, so that a
  // failed run never leaves a V that marks the loader as installed.
  std::optional<std::string> version_json;
  // A version JSON already in place is left alone, and the empty optional skips the write at the
  // end. Reading the entry this early lets a jar without one fail before anything is extracted or
  // downloaded.
  if (!anything_at(in.version_json)) {
    auto bytes = co_await read_entry(in.installer, "version.json");
    if (!bytes) co_return std::unexpected(std::move(bytes).error());
    if (!*bytes)
      co_return std::unexpected(LoaderError{LoaderError::ApiError::of(LoaderError::ApiError::Kind::NoVersionJson)});
    version_json = std::move(**bytes);
  }

  const fs::path libraries = library_dir(in.patch.loader_dir);
  // The jar's own libraries come first, so the download step finds them on disk and fetches only
  // what is absent or does not match its digest.
  auto maven = co_await extract_maven_folder(in.installer, libraries);
  if (!maven) co_return std::unexpected(std::move(maven).error());
  auto downloaded = co_await download_profile_libraries(profile, libraries, in.config, in.downloader, sender);
  if (!downloaded) co_return std::unexpected(std::move(downloaded).error());
  auto data = co_await extract_data_files(profile, in.installer, libraries, in.patch);
  if (!data) co_return std::unexpected(std::move(data).error());

  // Asked only once the files are in place. A patched result skips the processors but still
  // reaches the write below, so a run that stopped just before its version JSON is completed here.
  if (is_already_patched(in.patch.loader_dir, profile)) {
    co_await send_log(sender, "[patcher] Already patched, skipping");
  } else {
    auto ran = co_await run_processors(in.patch, profile, sender);
    if (!ran) co_return std::unexpected(std::move(ran).error());
  }
  if (version_json) {
    auto written = co_await write_file_replacing(in.version_json, std::move(*version_json));
    if (!written) co_return std::unexpected(std::move(written).error());
  }
  co_return true;
}

}  // namespace corvane::loader
