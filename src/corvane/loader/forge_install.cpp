/*
 * Installs a Forge or NeoForge build from its installer JAR and turns the version JSON it leaves
 * into the libraries and arguments of a launch. fetch_verified_installer puts a checked JAR in
 * place and installer_version_id names the version inside it. install_with_installer then keeps a
 * usable install, installs from the JAR, or runs the installer as a child process, with
 * check_installed judging the result and record_install recording a sound one. The steps share the
 * loader folder on disk, where the version JSON marks a build as installed, so a bad install has
 * to lose that file before the next attempt.
 */
#include "corvane/loader/forge_install.hpp"

#include <fmt/format.h>

#include "platform/fs/atomic_file.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/path_text.hpp"
#include "corvane/loader/forge_patcher.hpp"
#include "corvane/game/platform.hpp"
#include "corvane/loader/installer_jar.hpp"
#include "corvane/loader/made_files.hpp"
#include "platform/archive/paths.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/http/digest_rule.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/case.hpp"
#include "platform/text/join.hpp"
#include "platform/text/replace.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::loader {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace process = platform::process;
using error::LoaderError;
using launcher::LaunchSender;
using launcher::LoaderResult;
using platform::runtime::Task;

namespace {

using platform::fs::path_text;

// The digest a ".sha1" file names: its first 40 characters when they are all
// hexadecimal digits, lower-cased.
std::optional<std::string> sha1_of_document(std::string_view body) {
  body = platform::text::trim(body);
  // Text after the first 40 characters, such as a file name, is ignored. The digits are
  // lower-cased because matches_digest compares the two digests as plain text.
  if (!platform::crypto::is_hex(body.substr(0, 40), 40)) return std::nullopt;
  return platform::text::ascii_lower(body.substr(0, 40));
}

// A missing file and a file that cannot be hashed both give false, so the caller treats them like
// a wrong digest and downloads again. The hashing reads the whole file, hence the blocking pool.
Task<bool> matches_digest(fs::path file, std::string sha1) {
  return platform::runtime::run_blocking([file = std::move(file), sha1 = std::move(sha1)] {
    if (!anything_at(file)) return false;
    auto digest = platform::crypto::digest_file_hex(file, platform::crypto::DigestAlgorithm::Sha1);
    return digest && *digest == sha1;
  });
}

// Gives null both when the member is missing and when it is not a string. The pointer leads into
// `v`, which must outlive it.
const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? m->if_string() : nullptr;
}

// Runs a file step on the blocking pool; the text it returns, when not
// empty, says why it failed.
template <class Step>
Task<LoaderExpected<void>> file_step(Step step) {
  // Empty text is the only sign of success, so a step that fails must return some words: an empty
  // message would count as done.
  auto job = platform::runtime::run_blocking(std::move(step));
  std::string failure = co_await std::move(job);
  if (!failure.empty()) co_return std::unexpected(LoaderError::io(std::move(failure)));
  co_return LoaderExpected<void>{};
}

// Copies `from` to `to` by a temporary name and a rename, unless something is
// at `to` already.
Task<LoaderExpected<void>> copy_if_absent(fs::path from, fs::path to) {
  return file_step([from, to]() -> std::string {
    // Whatever is at `to` is kept without comparing its content with `from`.
    if (anything_at(to)) return {};
    auto copied = platform::fs::copy_file_atomic(from, to);
    if (!copied)
      return fmt::format("cannot copy {} to {}: {}", path_text(from), path_text(to),
                         platform::error_string(copied.error()));
    return {};
  });
}

Task<LoaderExpected<void>> create_dirs(fs::path dir) {
  return file_step([dir]() -> std::string {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A folder that exists already leaves the error code clear, so calling this again does no
    // harm.
    return ec ? fmt::format("cannot create {}: {}", path_text(dir), ec.message()) : std::string();
  });
}

// The installer's own client install into the loader folder. Its failure,
// "installer exited with code Some(1)", when it ended with any other code
// than 0; none when it succeeded.
Task<LoaderExpected<std::optional<std::string>>> run_installer(InstallerFlavour flavour, fs::path loader_dir,
                                                               fs::path installer,
                                                               launcher::LoaderInstallRequest request,
                                                               LaunchSender sender) {
  // The installer's client install refuses a folder without a launcher profile file, so one with
  // no profiles is written first. An existing file is left alone, with the profiles it holds.
  fs::path stub = loader_dir / "launcher_profiles.json";
  if (!anything_at(stub)) {
    auto written = co_await write_file_replacing(stub, "{\"profiles\":{}}\n");
    if (!written) co_return std::unexpected(std::move(written).error());
  }
  // The game's own JAR and JSON go where a launcher folder keeps them, for example
  // versions/1.20.1/1.20.1.jar, so that the installer finds them in the folder it is given.
  fs::path vanilla = loader_dir / "versions" / request.game_version;
  auto made = co_await create_dirs(vanilla);
  if (!made) co_return std::unexpected(std::move(made).error());
  auto jar = co_await copy_if_absent(request.client_jar_path, vanilla / (request.game_version + ".jar"));
  if (!jar) co_return std::unexpected(std::move(jar).error());
  auto doc = co_await copy_if_absent(request.version_json_path, vanilla / (request.game_version + ".json"));
  if (!doc) co_return std::unexpected(std::move(doc).error());

  co_await send_log(sender, fmt::format("Running {} installer: {}", flavour.name, path_text(installer)));
  process::Command cmd;
  cmd.program = request.java_path;
  cmd.args = {"-jar", path_text(installer), "--installClient", path_text(loader_dir)};
  auto child = process::spawn(std::move(cmd));
  // Failing to start or wait for the child is an error of this task. A bad exit code is returned
  // as text in a successful result instead, so that the caller can clean up and add it to the
  // causes.
  if (!child) co_return std::unexpected(LoaderError{LoaderError::Io{child.error()}});
  auto status = co_await wait_logging_output(std::move(*child), sender);
  if (!status) co_return std::unexpected(LoaderError{LoaderError::Io{status.error()}});
  if (status->success()) co_return std::optional<std::string>{};
  // A child ended by a signal has no exit code and reads "None"; one that exits with 1 reads
  // "Some(1)".
  std::string code = status->signaled ? "None" : fmt::format("Some({})", status->code);
  co_await send_log(sender,
                    fmt::format("{} installer exited with code {} (checking for version JSON)", flavour.name, code));
  co_return std::optional<std::string>("installer exited with code " + code);
}

// Removes what is at `path`, if anything; a failure is an Io error.
Task<LoaderExpected<void>> remove_file(fs::path path) {
  return file_step([path]() -> std::string {
    auto removed = platform::fs::remove_entry_tree(path);
    return removed ? std::string() : platform::error_string(removed.error());
  });
}

}  // namespace

std::string status_text(std::string_view url, int status) {
  // A status without a known reason phrase ends in "unknown".
  return fmt::format("GET {}: HTTP {} {}", url, status, platform::http::reason_phrase(status).value_or("unknown"));
}

// The digest is fetched before anything else, and each failure to get it ends the task, so no
// installer is downloaded without a digest to go with it. The digest request is made even when the
// installer is already at `target`; only the download of the JAR itself is saved in that case.
Task<LoaderExpected<void>> fetch_verified_installer(std::string url, fs::path target, std::string label,
                                                    launcher::LauncherConfig config, platform::http::Client client,
                                                    net::DownloaderOptions options, LaunchSender sender) {
  const std::string sha1_url = url + ".sha1";
  // The digest file vouches for the installer only as far as its own
  // transport does, on every hop.
  if (auto refused = platform::http::undigested_refusal(url, sha1_url, false))
    co_return std::unexpected(LoaderError::io(fmt::format("cannot verify installer {}: {}", url, *refused)));
  auto request = platform::http::Request::get(sha1_url);
  request.redirect_check = platform::http::undigested_redirects(url);
  auto asking = client.send(std::move(request));
  auto answer = co_await std::move(asking);
  if (!answer)
    co_return std::unexpected(LoaderError::io(
        fmt::format("cannot verify installer {}: GET {}: {}", url, sha1_url, platform::error_string(answer.error()))));
  if (!answer->ok())
    co_return std::unexpected(
        LoaderError::io(fmt::format("cannot verify installer {}: {}", url, status_text(sha1_url, answer->status))));
  // A successful answer can still carry something else, such as an HTML page. A body that does not
  // begin with 40 hexadecimal digits is refused here rather than used as a digest.
  auto sha1 = sha1_of_document(answer->body);
  if (!sha1)
    co_return std::unexpected(
        LoaderError::io(fmt::format("cannot verify installer {}: {} holds no SHA-1", url, sha1_url)));

  if (co_await matches_digest(target, *sha1)) co_return LoaderExpected<void>{};
  // No size is known at this point, so the entry carries the digest alone as its description of
  // the content.
  net::DownloadEntry entry{.url = url,
                           .path = target,
                           .dir = target.parent_path(),
                           .name = path_text(target.filename()),
                           .label = std::move(label),
                           .sha1 = *sha1,
                           .size = 0};
  std::vector<net::DownloadEntry> entries;
  entries.push_back(std::move(entry));
  auto download = download_entries(std::move(entries), std::move(config), 1, std::move(options), std::move(sender));
  auto done = co_await std::move(download);
  co_return done;
}

// Looks for the id in three places, in order: "version" at the top, "version" inside "install",
// then "id" inside "versionInfo". The first string found is final: if it is not a plain file name
// the task fails without trying the next place. The check matters because installed_version_json
// uses the id as both a folder and a file name.
Task<LoaderExpected<std::string>> installer_version_id(fs::path installer) {
  auto value = co_await read_install_profile_value(std::move(installer));
  if (!value) co_return std::unexpected(std::move(value).error());
  const std::string* id = string_member(*value, "version");
  if (!id)
    if (const json::Value* install = value->find("install")) id = string_member(*install, "version");
  if (!id)
    if (const json::Value* info = value->find("versionInfo")) id = string_member(*info, "id");
  if (!id || !is_plain_file_name(*id))
    co_return std::unexpected(LoaderError{LoaderError::ApiError::of(LoaderError::ApiError::Kind::NoVersionId)});
  co_return *id;
}

namespace {

// Builds one download item for each library that is kept. Whether `game_libraries` is present
// chooses the rules: with a value the Forge ones apply, without it the NeoForge ones, which know
// no fallback repository. A section without a library list gives an empty result.
std::vector<game::AssetItem> library_items(const fs::path& loader_dir, const ForgeVersionSection& section,
                                           std::optional<std::string_view> game_libraries) {
  const bool forge = game_libraries.has_value();
  std::vector<game::AssetItem> out;
  if (!section.libraries) return out;
  const fs::path libraries = library_dir(loader_dir);
  for (const LoaderLibrary& lib : *section.libraries) {
    // Having rules at all leaves a library out; the rules themselves are not evaluated here.
    if (lib.rules) continue;
    // This flag is looked at for Forge only; a NeoForge library is kept whatever it says.
    if (forge && lib.clientreq == false) continue;
    const LoaderArtifact* artifact = lib.downloads && lib.downloads->artifact ? &*lib.downloads->artifact : nullptr;
    std::string rel;
    // The path the artifact states wins over the one worked out from the Maven name. If neither is
    // to be had, `rel` stays empty.
    if (artifact && artifact->path) {
      rel = *artifact->path;
    } else if (auto maven = platform::archive::maven_path(lib.name)) {
      rel = maven->local_relative();
    }
    // The relative path comes from the version JSON, so it is joined by safe_join, and a library
    // whose path that refuses is skipped instead of failing the whole list.
    auto path = platform::archive::safe_join(libraries, rel);
    if (!path) continue;
    game::DownloadFile file{.path = path_text(*path),
                            .sha1 = artifact && artifact->sha1 ? *artifact->sha1 : "",
                            .size = artifact && artifact->size ? *artifact->size : 0,
                            .url = ""};
    // The artifact's own address first, then the library's repository; an
    // artifact with an empty address and no repository is a file the
    // install makes or ships itself (a processor's output, an entry of the
    // installer's "maven/" folder): no repository has it, so it gets none.
    // The NeoForge list takes addresses from the artifact alone.
    auto joined = [&](std::string base) {
      while (!base.empty() && base.back() == '/') base.pop_back();
      // With the trailing slashes gone, exactly one separates the parts: base "repo//" and path
      // "a/b.jar" give "repo/a/b.jar".
      return base + "/" + rel;
    };
    if (artifact && !artifact->url.empty()) {
      file.url = artifact->url;
    } else if (!forge) {
      if (artifact) file.url = artifact->url;
    } else if (lib.url && !lib.url->empty()) {
      file.url = joined(*lib.url);
    } else if (!artifact && !rel.empty()) {
      // Without the test for an empty `rel`, a library whose name gives no path would get the
      // address of the repository itself.
      file.url = joined(std::string(*game_libraries));
    }
    // An item without an address stays in the list on purpose: record_install picks out just those
    // items to be kept in the install record.
    out.push_back(game::AssetItem::asset(std::move(file)));
  }
  return out;
}

}  // namespace

std::vector<game::AssetItem> forge_library_downloads(const fs::path& loader_dir, const ForgeVersionSection& section,
                                                     std::string_view game_libraries) {
  // Passing the view, even an empty one, gives the optional a value and so selects the Forge
  // rules.
  return library_items(loader_dir, section, game_libraries);
}

std::vector<game::AssetItem> neoforge_library_downloads(const fs::path& loader_dir,
                                                        const ForgeVersionSection& section) {
  return library_items(loader_dir, section, std::nullopt);
}

// Reads both forms of the argument list: the single string, split at white space, and then the
// array, of which only the plain strings are taken. A section that has both gives both, the split
// string first. "--tweakClass a.B" becomes two arguments.
std::vector<std::string> forge_game_arguments(const ForgeVersionSection& section) {
  std::vector<std::string> out;
  if (section.minecraftArguments) {
    out = platform::text::split_white_space_copies(*section.minecraftArguments);
  }
  if (section.arguments)
    for (const json::Value& v : section.arguments->game)
      if (const std::string* s = v.if_string()) out.push_back(*s);
  return out;
}

std::vector<std::string> forge_jvm_arguments(const fs::path& loader_dir, const std::string& version_id,
                                             const ForgeVersionSection& section, std::string_view separator) {
  std::vector<std::string> out;
  // A section with only the single-string form has no JVM arguments to give.
  if (!section.arguments) return out;
  const std::string libraries = path_text(library_dir(loader_dir));
  for (const json::Value& v : section.arguments->jvm) {
    const std::string* s = v.if_string();
    if (!s) continue;
    // One pass: a folder whose name holds a placeholder stays as written.
    const platform::text::Replacement pairs[] = {
        {"${library_directory}", libraries}, {"${classpath_separator}", separator}, {"${version_name}", version_id}};
    // With libraries at "/mc/libraries", "-DlibraryDirectory=${library_directory}" becomes
    // "-DlibraryDirectory=/mc/libraries". Placeholders other than these three are not in the pairs
    // and stay in the argument.
    out.push_back(platform::text::replace_each(*s, pairs));
  }
  return out;
}

// The id goes into the path twice and is not checked here, so it has to be a plain file name
// already, as installer_version_id ensures.
fs::path installed_version_json(const fs::path& loader_dir, const std::string& version_id) {
  return loader_dir / "versions" / version_id / (version_id + ".json");
}

// Reads the file on the blocking pool, decodes it, and derives the libraries and arguments from
// the one decoded section. It does not check whether the library files exist; check_installed does
// that with the result.
Task<LoaderResult> read_installed(InstallerFlavour flavour, fs::path loader_dir, std::string version_id,
                                  ForgeSources sources, MadeFiles made) {
  const fs::path version_json = installed_version_json(loader_dir, version_id);
  auto job = platform::runtime::run_blocking([version_json] { return platform::fs::read_whole_file(version_json); });
  auto read = co_await std::move(job);
  if (!read) co_return std::unexpected(LoaderError{LoaderError::Io{read.error()}});
  auto section = parse_forge_version_section(std::string_view(*read));
  if (!section) co_return std::unexpected(LoaderError{LoaderError::Json{section.error()}});

  const std::string separator(game::host_platform().path_list_separator);
  launcher::LoaderInstallOutcome outcome;
  outcome.libraries = flavour.kind == launcher::LoaderType::neoforge
                          ? neoforge_library_downloads(loader_dir, *section)
                          : forge_library_downloads(loader_dir, *section, sources.game_libraries);
  // The marking has to follow the building of the list and come before it is handed on, because
  // check_installed and record_install both work from the marked list.
  mark_install_made(outcome.libraries, made);
  outcome.version_id = version_id;
  outcome.main_class = section->mainClass;
  outcome.extra_game_args = forge_game_arguments(*section);
  outcome.extra_jvm_args = forge_jvm_arguments(loader_dir, version_id, *section, separator);
  outcome.loader_kind = flavour.kind;
  co_return outcome;
}

// Gathers the install-made files first, from the installer and then from the record, since
// read_installed needs them to mark the libraries. The files are checked only when the version
// JSON could be read.
Task<InstalledState> check_installed(InstallerFlavour flavour, fs::path loader_dir, std::string version_id,
                                     std::optional<fs::path> installer, ForgeSources sources,
                                     std::optional<InstallRecord> record) {
  InstalledState out;
  if (installer) {
    auto listing = installer_made_files(*installer, loader_dir);
    out.made = co_await std::move(listing);
  }
  if (record)
    for (auto& [path, sha1] : recorded_files(loader_dir, *record)) {
      // The record only fills gaps, so a digest from the installer wins. If the installer lists a
      // path with no digest and the record holds "ab12", the result is "ab12"; if the installer
      // gave "cd34", that stays. A path only the record knows is added.
      std::string& known = out.made[path];
      if (known.empty()) known = std::move(sha1);
    }
  auto read = read_installed(flavour, loader_dir, version_id, sources, out.made);
  out.read = co_await std::move(read);
  if (out.read) {
    // The pool job works on copies, as both lists stay in `out` for the caller. When the read
    // fails this is skipped and `damage` stays empty, so an empty `damage` alone does not mean a
    // usable build.
    auto job = platform::runtime::run_blocking(
        [libraries = out.read->libraries, made = out.made] { return unsound_install_made(libraries, made); });
    out.damage = co_await std::move(job);
  }
  out.record = std::move(record);
  co_return out;
}

namespace {

// Removes the version JSON and the install-made files that are not sound,
// so that the install runs again and makes them anew.
Task<LoaderExpected<void>> undo_install(fs::path version_json, std::vector<UnsoundFile> damage) {
  // The unsound files go first and the version JSON last. If a file cannot be removed, the JSON is
  // still there, and the next check finds the same damage and tries again.
  return file_step([version_json, damage]() -> std::string {
    std::string failure = remove_unsound(damage);
    if (!failure.empty()) return failure;
    auto removed = platform::fs::remove_entry_tree(version_json);
    return removed ? std::string() : platform::error_string(removed.error());
  });
}

// Records the sound build of `state` with the files its install made and
// their digests, so that a later launch checks them without the installer,
// and gives its launch.
Task<LoaderResult> record_install(fs::path loader_dir, std::string version_id, std::string game_version,
                                  std::string build, fs::path installer, InstalledState state) {
  // `state.read` must hold a value here: it is dereferenced without a test, so callers pass only a
  // state they found sound.
  std::vector<game::AssetItem> unaddressed;
  for (const game::AssetItem& item : state.read->libraries)
    if (const game::DownloadFile* file = item.if_download(); file && file->url.empty()) unaddressed.push_back(item);
  // Only the file name of the installer is kept, not the folder it lay in.
  InstallRecord kept{.id = std::move(version_id),
                     .game_version = std::move(game_version),
                     .build = std::move(build),
                     .installer = path_text(installer.filename())};
  auto keep = keep_install_record(std::move(loader_dir), std::move(kept), std::move(state.made),
                                  std::move(unaddressed));
  auto written = co_await std::move(keep);
  // A record that cannot be written fails the whole launch, even though the build itself is sound.
  if (!written) co_return std::unexpected(std::move(written).error());
  co_return std::move(state.read);
}

}  // namespace

Task<LoaderResult> install_with_installer(InstallerFlavour flavour, BuildContext ctx, fs::path installer,
                                          std::string version_id, std::string build,
                                          std::optional<InstallRecord> record) {
  // These references lead into `ctx`, which the coroutine took by value, so they stay valid across
  // every co_await below.
  const fs::path& loader_dir = ctx.loader_dir;
  const launcher::LauncherConfig& config = ctx.config;
  const launcher::LoaderInstallRequest& request = ctx.request;
  const ForgeSources& sources = ctx.sources;
  const LaunchSender& sender = ctx.sender;
  const fs::path version_json = installed_version_json(loader_dir, version_id);
  if (anything_at(version_json)) {
    auto look = check_installed(flavour, loader_dir, version_id, installer, sources, record);
    InstalledState present = co_await std::move(look);
    if (present.usable()) {
      auto keep = record_install(loader_dir, version_id, request.game_version, build, installer, std::move(present));
      auto kept = co_await std::move(keep);
      co_return kept;
    }
    // A version JSON that cannot be read back, or whose install lost or
    // damaged a file only the install makes, marks nothing as installed: it
    // goes, with those files, so that the install below runs again and makes
    // them anew.
    auto undone = co_await undo_install(version_json, std::move(present.damage));
    // When the read failed, the damage list is empty and only the version JSON goes. A failed
    // removal has to end the install, because a leftover version JSON would pass the test further
    // down as the work of the new install.
    if (!undone) co_return std::unexpected(std::move(undone).error());
  }

  InstallerJarInput in{.installer = installer,
                       .version_json = version_json,
                       .patch = PatchContext{.loader_dir = loader_dir,
                                             .kind = flavour.kind,
                                             .legacy = flavour.legacy,
                                             .java = request.java_path,
                                             .installer = path_text(installer),
                                             .client_jar = request.client_jar_path,
                                             .game_version = request.game_version,
                                             .root = path_text(config.root),
                                             .separator = std::string(game::host_platform().path_list_separator)},
                       .config = config,
                       .downloader = sources.downloads};
  auto installed = co_await install_from_installer_jar(std::move(in), sender);
  // Every failure on the way, first first, named when the install fails.
  std::vector<std::string> causes;
  // There are three outcomes: an error is noted as a cause and leads to the installer's run, false
  // leads there without a cause, and true still has to pass the check below.
  bool done = installed && *installed;
  if (!installed) {
    causes.push_back(installed.error().display());
    co_await send_log(
        sender, fmt::format("[patcher] Manual patch failed ({}); falling back to --installClient", causes.back()));
  } else if (done) {
    // An install from the JAR that left out a file only the install makes
    // did not install: the installer's own run may still make it.
    auto look = check_installed(flavour, loader_dir, version_id, installer, sources);
    // The old record is left out of this check, since its digests belong to an earlier install and
    // not to the files just made.
    InstalledState after = co_await std::move(look);
    if (after.usable()) {
      auto keep = record_install(loader_dir, version_id, request.game_version, build, installer, std::move(after));
      auto kept = co_await std::move(keep);
      co_return kept;
    }
    // If the version JSON cannot be read back, `done` stays true: the installer is not run, and
    // the tests at the end report the failure.
    if (after.read) {
      causes.push_back("the install from the installer JAR " + install_left_text(after.damage));
      co_await send_log(sender, fmt::format("[patcher] Manual patch incomplete ({}); falling back to --installClient",
                                            causes.back()));
      // With the version JSON gone before the fallback, one found afterwards was written by the
      // installer's own run.
      auto undone = co_await undo_install(version_json, std::move(after.damage));
      if (!undone) co_return std::unexpected(std::move(undone).error());
      done = false;
    }
  }
  if (!done) {
    // The result has two layers: an outer error means the run could not be prepared, started or
    // waited for and ends the install, while an inner text means the installer ran and failed.
    auto ran = co_await run_installer(flavour, loader_dir, installer, request, sender);
    if (!ran) co_return std::unexpected(std::move(ran).error());
    if (*ran) {
      // A run that failed installed nothing, whatever it left behind.
      causes.push_back(std::move(**ran));
      // Removing the version JSON makes the next test fail, which is how a bad exit becomes an
      // error. After a failed JAR install and exit code 1, its causes read "<first failure>;
      // installer exited with code Some(1)".
      auto removed = co_await remove_file(version_json);
      if (!removed) co_return std::unexpected(std::move(removed).error());
    }
  }
  if (!anything_at(version_json)) {
    // The message is data from the flavour, not a literal, so fmt can check it only at run time.
    // It must be a valid format string for a single argument, the path.
    std::string text = fmt::format(fmt::runtime(flavour.missing_version_message), path_text(version_json));
    co_return std::unexpected(
        LoaderError{LoaderError::ApiError::no_version_made(std::move(text), platform::text::join(causes, "; "))});
  }
  // Both ways of installing end in this check, again without the old record.
  auto final_look = check_installed(flavour, loader_dir, version_id, installer, sources);
  InstalledState result = co_await std::move(final_look);
  // The read error is returned as it is, without the causes gathered so far, and the version JSON
  // stays. The next install finds it unusable and removes it then.
  if (!result.read) co_return std::move(result.read);
  if (result.damage.empty()) {
    auto keep = record_install(loader_dir, version_id, request.game_version, build, installer, std::move(result));
    auto kept = co_await std::move(keep);
    co_return kept;
  }
  // Nothing can fetch what the install did not make: the version JSON goes,
  // so that the next launch installs again instead of launching a build
  // with a file missing or damaged.
  const std::string left = install_left_text(result.damage);
  // The text for the error was built just before, because the damage list is moved away here.
  auto undone = co_await undo_install(version_json, std::move(result.damage));
  if (!undone) co_return std::unexpected(std::move(undone).error());
  co_return std::unexpected(
      LoaderError{LoaderError::ApiError::install_left_files(flavour.name, left, platform::text::join(causes, "; "))});
}

}  // namespace corvane::loader
