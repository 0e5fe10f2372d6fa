#include "corvane/launcher/java_runtime.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "corvane/game/adoptium.hpp"
#include "corvane/launcher/remote_path.hpp"
#include "corvane/net/file_check.hpp"
#include "corvane/net/http.hpp"
#include "platform/archive/archive.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/error/system_error.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/path_text.hpp"
#include "platform/fs/shared_file.hpp"
#include "platform/fs/temp_folder.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/case.hpp"

namespace corvane::launcher {

namespace fs = std::filesystem;
using error::core_fail;
using error::CoreError;
using error::CoreResult;
using game::JavaFileItem;
using game::JavaInfo;
using platform::runtime::Task;

namespace {

constexpr std::uint32_t kDefaultMajor = 8;
constexpr const char* kLabel = "java";
// The runtime manifest a home was installed from, kept in the home: each
// later Play reads it to know every file's published bits without a fetch.
constexpr const char* kManifestRecord = ".tarnavel-manifest.json";

// An optional "+", then decimal digits only, within 32 bits.
std::optional<std::uint32_t> read_major(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A hidden folder beside a runtime home where this install alone assembles
// it; no other task ever uses the same one. It is held (locked) while the
// install runs, so no sweep takes it.
struct Staging {
  platform::fs::TempFolder folder;
  fs::path path;
};

// A fresh, empty staging folder. What killed installs left beside the home
// is removed first.
CoreResult<Staging> fresh_staging(const fs::path& home) {
  std::error_code ec;
  fs::create_directories(home.parent_path(), ec);
  if (ec) return core_fail(CoreError::io(platform::error_code_message(home.parent_path().string(), ec)));
  platform::fs::remove_stale_temporaries(home.parent_path());
  auto made = platform::fs::TempFolder::make(home.parent_path(), "." + home.filename().string() + ".partial");
  if (!made) return core_fail(CoreError::io(platform::error_string(made.error())));
  Staging staging;
  staging.path = made->path();
  staging.folder = std::move(*made);
  return staging;
}

// Puts the assembled runtime in place. A home without an executable is the
// remains of an older, incomplete install and gives way.
CoreResult<void> commit_staging(Staging& staging, const fs::path& home) {
  auto committed = staging.folder.commit(home.filename().string());
  if (!committed) return core_fail(CoreError::io(platform::error_string(committed.error())));
  return {};
}

// Gives a file this install made (unpacked, never shared) its bits. A file
// with other links is left alone: its bits are every name's, and a change
// here would reach the other folders.
void set_mode(const fs::path& path, std::optional<unsigned> mode) {
  if (!mode) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_mode & 07777) == *mode)
    return;
  std::error_code ec;
  fs::permissions(path, static_cast<fs::perms>(*mode), fs::perm_options::replace, ec);
}

// A link target that resolves, from the link's folder, to a place inside the
// runtime. Absolute targets, backslashes and NUL bytes are refused.
bool link_stays_inside(std::string_view link_path, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  if (target.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
  fs::path joined = (fs::path(std::string(link_path)).parent_path() / std::string(target)).lexically_normal();
  if (joined.empty() || joined == ".") return false;
  auto first = joined.begin();
  return *first != "..";
}

struct LinkEntry {
  std::string path;
  std::string target;
};

// The links of a runtime manifest: entries of type "link" with a text
// "target".
std::vector<LinkEntry> manifest_links(std::string_view text) {
  std::vector<LinkEntry> out;
  auto doc = platform::json::parse(text);
  if (!doc || !doc->if_object()) return out;
  const auto* files = doc->if_object()->find("files");
  if (!files || !files->if_object()) return out;
  for (const auto& [path, entry] : files->if_object()->members()) {
    const auto* obj = entry.if_object();
    if (!obj) continue;
    const auto* type = obj->find("type");
    const auto* target = obj->find("target");
    if (!type || !type->if_string() || *type->if_string() != "link") continue;
    if (!target || !target->if_string()) continue;
    out.push_back({path, *target->if_string()});
  }
  return out;
}

template <class F>
Task<CoreResult<void>> on_blocking(F job) {
  auto run = platform::runtime::run_blocking_caught(std::move(job));
  auto out = co_await std::move(run);
  if (!out) co_return core_fail(CoreError::io(std::move(out.error())));
  co_return std::move(*out);
}

CoreResult<net::Downloader> make_downloader(const LauncherConfig& config, std::uint32_t concurrency,
                                            const net::DownloaderOptions& options) {
  std::optional<platform::url::IpAddress> doh;
  if (config.doh_server) doh = platform::url::parse_ip_address(*config.doh_server);
  return net::Downloader::create(config.timeout_secs, concurrency, config.ipv4_only, doh, options);
}

// What the runtime index names for this platform and component: the
// manifest, read and its paths checked.
struct IndexedRuntime {
  game::JavaManifestData manifest;
  std::string manifest_text;
};

// Runtime index, first step: nullopt when the index has nothing for this
// platform and component (the caller goes on with Adoptium).
Task<std::optional<CoreResult<IndexedRuntime>>> resolve_indexed(std::string component, platform::http::Client client,
                                                                JavaSources sources) {
  const game::GamePlatform& platform = game::host_platform();
  auto index_text = co_await net::get_with_retry(client, sources.runtime_index, sources.sleep);
  if (!index_text) co_return std::nullopt;
  auto index = game::parse_java_runtime_index(*index_text);
  if (!index) co_return CoreResult<IndexedRuntime>(core_fail(CoreError::Json{index.error()}));
  const auto* runtimes = game::find_java_runtimes(*index, platform, component);
  if (!runtimes || runtimes->empty() || !runtimes->front().manifest) co_return std::nullopt;
  std::string manifest_url = runtimes->front().manifest->url;

  auto manifest_text = co_await net::get_with_retry(client, manifest_url, sources.sleep);
  if (!manifest_text) co_return CoreResult<IndexedRuntime>(core_fail(CoreError::InvalidData{manifest_text.error()}));
  auto manifest = game::parse_java_manifest_data(*manifest_text);
  if (!manifest) co_return CoreResult<IndexedRuntime>(core_fail(CoreError::Json{manifest.error()}));

  // Every path is checked before anything is written.
  for (const auto& [path, file] : manifest->files) {
    if (!is_safe_relative_path(path))
      co_return CoreResult<IndexedRuntime>(
          core_fail(CoreError::InvalidData{fmt::format("unsafe path in the Java runtime manifest: \"{}\"", path)}));
  }
  co_return CoreResult<IndexedRuntime>(IndexedRuntime{std::move(*manifest), std::move(*manifest_text)});
}

// The download of the runtime file `path` at `target`. An executable file is
// fetched (or shared) as the executable twin of its content, in 0755, and a
// plain one in 0644: no mode is set after.
net::DownloadEntry runtime_file_entry(const std::string& path, const game::JavaRawDownload& raw, fs::path target,
                                      bool executable) {
  fs::path dir = target.parent_path();
  return net::DownloadEntry{.url = raw.url,
                            .path = std::move(target),
                            .dir = std::move(dir),
                            .name = path,
                            .label = kLabel,
                            .sha1 = raw.sha1,
                            .size = raw.size,
                            .executable = executable};
}

// Runtime index, second step: the manifest's folders made and its files
// fetched into the staging folder, each in its own mode. Answers the files
// and the executable the manifest names (the first executable at the
// platform's Java path).
Task<CoreResult<std::pair<JavaInfo, std::optional<std::string>>>> fetch_indexed(LauncherConfig config,
                                                                                game::JavaManifestData manifest,
                                                                                fs::path staging,
                                                                                net::ProgressSender progress,
                                                                                JavaSources sources) {
  const game::GamePlatform& platform = game::host_platform();
  JavaInfo info;
  std::vector<net::DownloadEntry> entries;
  std::optional<std::string> executable;
  for (const auto& [path, file] : manifest.files) {
    if (file.type == "directory") {
      std::error_code ec;
      fs::create_directories(staging / path, ec);
      continue;
    }
    if (file.type != "file" || !file.downloads || !file.downloads->raw) continue;
    const auto& raw = *file.downloads->raw;
    entries.push_back(runtime_file_entry(
        path, raw, staging / path, file.executable.value_or(false) && platform.runtime_modes.executable.has_value()));
    info.files.push_back(JavaFileItem{.path = path,
                                      .executable = file.executable,
                                      .sha1 = raw.sha1,
                                      .size = raw.size,
                                      .url = raw.url,
                                      .type = "file"});
    if (!executable && file.executable.value_or(false) && game::is_java_executable_path(path, platform))
      executable = path;
  }

  auto downloader = make_downloader(config, max_concurrent_downloads(config), sources.downloader);
  if (!downloader) co_return core_fail(downloader.error());
  auto done = co_await downloader->download_all(std::move(entries), progress);
  if (!done) co_return core_fail(done.error());
  co_return std::pair{std::move(info), std::move(executable)};
}

// Runtime index, last step: the manifest's links made inside the staging
// folder (a target that would lead out of it, or a link's folder reached
// through an earlier link, is skipped).
void place_indexed_links(std::string_view manifest_text, const fs::path& staging) {
  std::error_code canon_ec;
  fs::path staging_real = fs::canonical(staging, canon_ec);
  for (const auto& link : manifest_links(manifest_text)) {
    if (!is_safe_relative_path(link.path) || !link_stays_inside(link.path, link.target)) continue;
    fs::path at = staging / link.path;
    std::error_code ec;
    fs::create_directories(at.parent_path(), ec);
    // The target is judged from the link's folder as written; a folder
    // reached through an earlier link would make that judgement wrong.
    fs::path parent_real = fs::canonical(at.parent_path(), ec);
    fs::path rel_parent = fs::path(link.path).parent_path();
    fs::path expected_parent = rel_parent.empty() ? staging_real : (staging_real / rel_parent).lexically_normal();
    if (ec || canon_ec || parent_real != expected_parent) continue;
    fs::remove(at, ec);
    fs::create_symlink(std::string(link.target), at, ec);
  }
}

// Runtime index: nullopt when the index has nothing for this platform and
// component (the caller goes on with Adoptium).
Task<std::optional<CoreResult<JavaInfo>>> from_runtime_index(LauncherConfig config, std::string component,
                                                             fs::path home, platform::http::Client client,
                                                             net::ProgressSender progress, JavaSources sources) {
  const game::GamePlatform& platform = game::host_platform();
  auto resolving = resolve_indexed(component, client, sources);
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::nullopt;
  if (!*resolved) co_return CoreResult<JavaInfo>(core_fail(resolved->error()));
  IndexedRuntime runtime = std::move(**resolved);
  const bool names_record = runtime.manifest.files.find(kManifestRecord) != nullptr;

  auto staging = fresh_staging(home);
  if (!staging) co_return CoreResult<JavaInfo>(core_fail(staging.error()));
  auto fetching = fetch_indexed(config, std::move(runtime.manifest), staging->path, progress, sources);
  auto fetched = co_await std::move(fetching);
  if (!fetched) {
    staging->folder.remove();
    co_return CoreResult<JavaInfo>(core_fail(fetched.error()));
  }
  auto& [info, executable] = *fetched;

  place_indexed_links(runtime.manifest_text, staging->path);
  // Kept with the home, so that it comes and goes with it. A manifest that
  // names the record's own path has none: each Play reads it afresh.
  if (!names_record) {
    auto recorded = platform::fs::write_file_atomic(staging->path / kManifestRecord, runtime.manifest_text);
    if (!recorded) {
      staging->folder.remove();
      co_return CoreResult<JavaInfo>(core_fail(CoreError::io(platform::error_string(recorded.error()))));
    }
  }
  auto committed = commit_staging(*staging, home);
  if (!committed) {
    staging->folder.remove();
    co_return CoreResult<JavaInfo>(core_fail(committed.error()));
  }
  info.path = (executable ? home / *executable : java_executable(home, platform)).string();
  co_return CoreResult<JavaInfo>(std::move(info));
}

// Adoptium, first step: the newest release's package for the platform,
// refused without its published SHA-256.
Task<CoreResult<std::pair<game::AdoptiumPackage, std::string>>> resolve_adoptium(LauncherConfig config,
                                                                                 RequiredJava required,
                                                                                 platform::http::Client client,
                                                                                 JavaSources sources) {
  const game::GamePlatform& platform = game::host_platform();
  std::uint32_t feature = adoptium_feature_version(required.major);
  std::string image_type = config.java.image_type.empty() ? "jre" : config.java.image_type;
  std::string url = fmt::format(
      "{}/v3/assets/latest/{}/hotspot?os={}&architecture={}&image_type={}"
      "&jvm_impl=hotspot&vendor=eclipse",
      sources.adoptium, feature, platform.adoptium_os, platform.adoptium_arch, image_type);
  auto releases = co_await net::get_json_with_retry<std::vector<game::AdoptiumRelease>>(
      client, url, game::parse_adoptium_release_list, sources.sleep);
  if (!releases) co_return core_fail(net::invalid_document(std::move(releases).error()));
  if (releases->empty())
    co_return core_fail(
        CoreError::io(fmt::format("No Adoptium release found for Java {} (requested {}) on {}/{}", feature,
                                  required.major, platform.adoptium_os, platform.adoptium_arch)));
  game::AdoptiumPackage package = releases->front().binary.package;

  // The archive's code runs as the game's Java: without its published
  // digest nothing of it is unpacked.
  if (!package.checksum || !platform::crypto::is_hex(*package.checksum, 64))
    co_return core_fail(CoreError::InvalidData{
        fmt::format("Adoptium release {} has no valid SHA-256 checksum; the runtime is refused", package.name)});
  std::string expected = platform::text::ascii_lower(*package.checksum);
  co_return std::pair{std::move(package), std::move(expected)};
}

// Adoptium, second step: the archive fetched into a held folder of its own,
// checked against `expected` and unpacked into `dest` (the staging folder).
Task<CoreResult<void>> fetch_adoptium(LauncherConfig config, game::AdoptiumPackage package, std::string expected,
                                      fs::path home, fs::path dest, net::ProgressSender progress, JavaSources sources) {
  const game::GamePlatform& platform = game::host_platform();
  // The archive lies in a held folder of its own until it is unpacked.
  auto holding = platform::fs::TempFolder::make(home.parent_path(), ".adoptium-jre");
  if (!holding) co_return core_fail(CoreError::io(platform::error_string(holding.error())));
  platform::fs::TempFolder archive_folder = std::move(*holding);
  fs::path archive = archive_folder.path() / fmt::format("jre.{}", platform.adoptium_archive);

  auto downloader = make_downloader(config, 1, sources.downloader);
  if (!downloader) co_return core_fail(downloader.error());
  std::vector<net::DownloadEntry> entries;
  entries.push_back(net::DownloadEntry{.url = package.link,
                                       .path = archive,
                                       .dir = archive.parent_path(),
                                       .name = package.name,
                                       .label = kLabel,
                                       .sha1 = std::nullopt,
                                       .size = 0});
  auto done = co_await downloader->download_all(std::move(entries), progress);
  if (!done) co_return core_fail(done.error());

  std::string archive_kind(platform.adoptium_archive);
  std::string name = package.name;
  auto job = [archive, dest, archive_kind, expected, name]() -> CoreResult<void> {
    auto actual = platform::crypto::digest_file_hex(archive, platform::crypto::DigestAlgorithm::Sha256);
    if (!actual) return core_fail(CoreError::io(platform::error_string(actual.error())));
    if (*actual != expected)
      return core_fail(error::DownloadError{error::DownloadError::ChecksumMismatch{name, expected, *actual}});
    auto extracted = archive_kind == "zip" ? platform::archive::extract_zip_stripped(archive, dest)
                                           : platform::archive::extract_tar_gz(archive, dest, 1);
    if (!extracted) return core_fail(CoreError::io(platform::error_string(extracted.error())));
    return {};
  };
  // A named job, moved in: a temporary lambda as a coroutine argument is
  // destroyed twice by this compiler.
  auto unpacked = co_await on_blocking(std::move(job));
  archive_folder.remove();
  co_return unpacked;
}

// Adoptium, last step: the unpacked runtime, which must hold the platform's
// Java executable, given its mode and put in place as the home.
CoreResult<JavaInfo> place_adoptium(Staging& staging, const fs::path& home, const game::AdoptiumPackage& package) {
  const game::GamePlatform& platform = game::host_platform();
  fs::path staged_exe = java_executable(staging.path, platform);
  std::error_code ec;
  if (!fs::is_regular_file(staged_exe, ec))
    return core_fail(
        CoreError::io(fmt::format("the Adoptium archive {} holds no {}", package.name, platform.java_executable)));
  set_mode(staged_exe, platform.runtime_modes.executable);
  // Its files are its own (unpacked here, shared with no other folder): its
  // record names none, and spares each Play a look at the index.
  auto recorded = platform::fs::write_file_atomic(staging.path / kManifestRecord, R"({"files":{}})");
  if (!recorded) return core_fail(CoreError::io(platform::error_string(recorded.error())));
  auto committed = commit_staging(staging, home);
  if (!committed) return core_fail(committed.error());
  fs::path exe = java_executable(home, platform);
  JavaInfo info;
  info.files.push_back(JavaFileItem{.path = exe.string(),
                                    .executable = true,
                                    .sha1 = std::nullopt,
                                    .size = std::nullopt,
                                    .url = package.link,
                                    .type = "file"});
  info.path = exe.string();
  return info;
}

Task<CoreResult<JavaInfo>> from_adoptium(LauncherConfig config, RequiredJava required, fs::path home,
                                         platform::http::Client client, net::ProgressSender progress,
                                         JavaSources sources) {
  auto resolving = resolve_adoptium(config, std::move(required), client, sources);
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return core_fail(resolved.error());
  auto& [package, expected] = *resolved;

  auto staging = fresh_staging(home);
  if (!staging) co_return core_fail(staging.error());
  auto fetching = fetch_adoptium(config, package, expected, home, staging->path, progress, sources);
  auto fetched = co_await std::move(fetching);
  if (!fetched) {
    staging->folder.remove();
    co_return core_fail(fetched.error());
  }
  auto placed = place_adoptium(*staging, home, package);
  if (!placed) staging->folder.remove();
  co_return placed;
}

// A file of an installed runtime found in bits other than its published
// ones, or in bits that keep this user from reading (or running) it.
struct OffMode {
  net::DownloadEntry entry;
  struct stat seen {};
};

// Blocking: the files of `manifest` that are not in their published bits
// in `home`, each one look at its metadata. A path the manifest should
// never have named is passed over; a missing file is not this pass's
// business.
std::vector<OffMode> files_off_mode(const game::JavaManifestData& manifest, const fs::path& home) {
  std::vector<OffMode> out;
  const game::GamePlatform& platform = game::host_platform();
  for (const auto& [path, file] : manifest.files) {
    if (file.type != "file" || !file.downloads || !file.downloads->raw || !is_safe_relative_path(path)) continue;
    const bool executable = file.executable.value_or(false) && platform.runtime_modes.executable.has_value();
    const fs::path target = home / path;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (net::in_published_mode(st, executable) && platform::fs::may_read(st, executable)) continue;
    const auto& raw = *file.downloads->raw;
    out.push_back(OffMode{runtime_file_entry(path, raw, target, executable), st});
  }
  return out;
}

// An installed runtime's files, put back in their published bits: a file
// shared with other game folders through the store gets its bits back on
// the store's file (which mends every folder that links to it), any other
// a fresh copy, from the store or fetched. Each is named in the Play log.
// The manifest is the one the home was installed from; a home from before
// that record was kept reads it from the index once and keeps it (unless
// `may_fetch` is false: it is then left as it is). A record that does not
// read as a manifest (cut short by a crash or a full disk) counts as none,
// never as a manifest of no files: it is read from the index again and
// written anew. A home the index knows nothing of (one unpacked from an
// archive, shared with no other folder) is left as it is.
Task<CoreResult<void>> mend_modes(LauncherConfig config, std::string component, fs::path home,
                                  platform::http::Client client, net::ProgressSender progress, JavaSources sources,
                                  bool may_fetch) {
  auto reading = platform::runtime::run_blocking(
      [record = home / kManifestRecord]() -> std::optional<game::JavaManifestData> {
        auto text = platform::fs::read_whole_file(record);
        if (!text) return std::nullopt;
        auto manifest = game::parse_java_manifest_data(*text);
        if (!manifest) return std::nullopt;
        return std::move(*manifest);
      });
  auto recorded = co_await std::move(reading);
  game::JavaManifestData manifest;
  if (recorded) {
    manifest = std::move(*recorded);
  } else if (!may_fetch) {
    co_return CoreResult<void>{};
  } else {
    auto resolving = resolve_indexed(component, client, sources);
    auto resolved = co_await std::move(resolving);
    if (!resolved || !*resolved) co_return CoreResult<void>{};
    manifest = std::move((*resolved)->manifest);
    if (manifest.files.find(kManifestRecord) == nullptr) {
      auto keeping = platform::runtime::run_blocking(
          [record = home / kManifestRecord, text = std::move((*resolved)->manifest_text)] {
            return platform::fs::write_file_atomic(record, text);
          });
      (void)co_await std::move(keeping);
    }
  }
  auto looking = platform::runtime::run_blocking(
      [manifest = std::move(manifest), home] { return files_off_mode(manifest, home); });
  std::vector<OffMode> off = co_await std::move(looking);
  if (off.empty()) co_return CoreResult<void>{};

  std::vector<net::DownloadEntry> entries;
  for (const OffMode& file : off) entries.push_back(file.entry);
  auto downloader = make_downloader(config, max_concurrent_downloads(config), sources.downloader);
  if (!downloader) co_return core_fail(downloader.error());
  auto fetching = downloader->download_all(std::move(entries), progress);
  auto done = co_await std::move(fetching);
  if (!done) co_return core_fail(done.error());
  for (const OffMode& file : off) {
    struct stat now {};
    const bool same = ::lstat(file.entry.path.c_str(), &now) == 0 && now.st_dev == file.seen.st_dev &&
                      now.st_ino == file.seen.st_ino;
    net::FileNote note{
        net::mode_note(platform::fs::path_text(file.entry.path), file.seen.st_mode, file.entry.executable, same)};
    auto send = progress.send(std::move(note));
    co_await std::move(send);
  }
  co_return CoreResult<void>{};
}

}  // namespace

RequiredJava required_java(const LauncherConfig& config, const game::MinecraftVersionJson& version) {
  std::uint32_t major = kDefaultMajor;
  if (config.java.component) {
    major = read_major(*config.java.component).value_or(kDefaultMajor);
  } else if (version.java_version) {
    major = version.java_version->major_version.value_or(kDefaultMajor);
  }
  return {fmt::format("jre-{}", major), major};
}

std::string java_component_for_version(const LauncherConfig& config, const game::MinecraftVersionJson& version) {
  if (config.java.component) return fmt::format("jre-{}", read_major(*config.java.component).value_or(kDefaultMajor));
  if (!version.java_version) return fmt::format("jre-{}", kDefaultMajor);
  const auto& java = *version.java_version;
  if (java.component && !java.component->empty()) return *java.component;
  return fmt::format("jre-{}", java.major_version.value_or(kDefaultMajor));
}

std::uint32_t adoptium_feature_version(std::uint32_t major) {
  for (std::uint32_t feature : {8u, 11u, 17u, 21u, 25u})
    if (major <= feature) return feature;
  return 25;
}

fs::path java_runtime_home(const fs::path& root, std::string_view runtime_name, const game::GamePlatform& platform) {
  return root / "runtime" / std::string(runtime_name) / std::string(platform.runtime_index_key);
}

fs::path java_executable(const fs::path& home, const game::GamePlatform& platform) {
  return home / std::string(platform.java_executable);
}

Task<CoreResult<JavaInfo>> ensure_java(LauncherConfig config, game::MinecraftVersionJson version,
                                       platform::http::Client client, net::ProgressSender progress,
                                       JavaSources sources) {
  if (config.java.java_path) co_return JavaInfo{.files = {}, .path = config.java.java_path->string()};

  RequiredJava required = required_java(config, version);
  std::string component = java_component_for_version(config, version);
  fs::path home = java_runtime_home(config.root, required.name);

  // Only a complete install is ever renamed into the home, so its
  // executable marks a usable runtime.
  fs::path exe = java_executable(home);
  std::error_code ec;
  if (fs::exists(exe, ec)) {
    // Present is not enough: a file whose bits a chmod changed (through any
    // game folder that shares it) is put right first.
    auto mending = mend_modes(config, component, home, client, progress, sources, true);
    auto mended = co_await std::move(mending);
    if (!mended) co_return core_fail(std::move(mended).error());
    co_return JavaInfo{.files = {}, .path = exe.string()};
  }

  auto indexed = co_await from_runtime_index(config, component, home, client, progress, sources);
  if (indexed) co_return std::move(*indexed);
  auto adopted = co_await from_adoptium(std::move(config), std::move(required), std::move(home), std::move(client),
                                        std::move(progress), std::move(sources));
  co_return adopted;
}

Task<CoreResult<void>> mend_java_modes(LauncherConfig config, game::MinecraftVersionJson version, std::string java_path,
                                       platform::http::Client client, net::ProgressSender progress, JavaSources sources,
                                       bool may_fetch) {
  if (config.java.java_path) co_return CoreResult<void>{};
  RequiredJava required = required_java(config, version);
  std::string component = java_component_for_version(config, version);
  fs::path home = java_runtime_home(config.root, required.name);
  // Only the launcher's own runtime for this version is its business: a
  // Java the player named, or one the kept preparation names elsewhere, is
  // left as it is.
  if (java_executable(home).string() != java_path) co_return CoreResult<void>{};
  std::error_code ec;
  if (!fs::exists(java_path, ec)) co_return CoreResult<void>{};
  auto mending = mend_modes(std::move(config), std::move(component), std::move(home), std::move(client),
                            std::move(progress), std::move(sources), may_fetch);
  auto mended = co_await std::move(mending);
  co_return mended;
}

}  // namespace corvane::launcher
