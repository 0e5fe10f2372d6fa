/*
 * Works out which files a profile's client processors make, tests those files on disk, and runs
 * the processors. Coordinates and data keys from the profile become paths below the loader's
 * "libraries" folder, both when outputs are checked and when arguments are built. run_processors
 * locates a processor's JAR, resolves its arguments and classpath, reads its main class, compares
 * the digest if the profile lists one, then spawns it and waits. The libraries have to be in place
 * beforehand, since nothing here fetches them. The coroutines take their arguments by value
 * because they go on after the calling expression has ended.
 */
#include "corvane/loader/forge_patcher.hpp"

#include <set>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "platform/archive/paths.hpp"
#include "platform/archive/read_zip_entry.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/fs/path_text.hpp"
#include "platform/process/line_reader.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/runtime/timer.hpp"
#include "platform/text/case.hpp"
#include "platform/text/replace.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::loader {

namespace fs = std::filesystem;
namespace process = platform::process;
using error::LoaderError;
using launcher::LaunchSender;
using launcher::LoaderType;
using platform::runtime::Task;

namespace {

using platform::fs::path_text;

// Takes off every leading `open` and every trailing `close`, each side on its own: "[[a]]" gives
// "a" and "{A" gives "A".
std::string_view strip(std::string_view s, char open, char close) {
  while (!s.empty() && s.front() == open) s.remove_prefix(1);
  while (!s.empty() && s.back() == close) s.remove_suffix(1);
  return s;
}

std::string data_key(std::string_view arg) { return std::string(strip(arg, '{', '}')); }

const ProfileDataEntry* data_entry(const ForgeProfile& profile, const std::string& key) {
  if (!profile.data) return nullptr;
  auto it = profile.data->find(key);
  return it == profile.data->end() ? nullptr : &it->second;
}

// A bracketed coordinate becomes its library file; anything else stays.
std::string library_text(const fs::path& libraries, const std::string& text) {
  if (!text.starts_with('[')) return text;
  auto file = library_file(libraries, strip(text, '[', ']'));
  return file ? path_text(*file) : text;
}

const LoaderLibrary* profile_library(const ForgeProfile& profile, const std::string& name) {
  if (!profile.libraries) return nullptr;
  for (const LoaderLibrary& lib : *profile.libraries)
    if (lib.name == name) return &lib;
  return nullptr;
}

std::optional<std::string> library_sha1(const ForgeProfile& profile, const std::string& name) {
  const LoaderLibrary* lib = profile_library(profile, name);
  if (!lib || !lib->downloads || !lib->downloads->artifact) return std::nullopt;
  return lib->downloads->artifact->sha1;
}

Task<LoaderResultVoid> verify_jar(fs::path jar, std::string expected) {
  auto job = platform::runtime::run_blocking_caught(
      [jar] { return platform::crypto::digest_file_hex(jar, platform::crypto::DigestAlgorithm::Sha1); });
  auto digest = co_await std::move(job);
  if (!digest) co_return std::unexpected(LoaderError{LoaderError::Io{platform::Error(digest.error())}});
  if (!*digest) co_return std::unexpected(LoaderError{LoaderError::Io{digest->error()}});
  // Only the expected digest is lowered, since the computed one is compared as it stands: a
  // profile's "AB12" matches a computed "ab12".
  std::string lower = platform::text::to_lower(expected);
  if (**digest != lower)
    co_return std::unexpected(LoaderError{LoaderError::Io{platform::Error(
        fmt::format("checksum mismatch for '{}': expected {}, got {}", path_text(jar), lower, **digest))}});
  co_return LoaderResultVoid{};
}

}  // namespace

bool anything_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

fs::path library_dir(const fs::path& loader_dir) { return loader_dir / "libraries"; }

std::optional<fs::path> library_file(const fs::path& libraries, std::string_view coordinate) {
  auto maven = platform::archive::maven_path(coordinate);
  if (!maven) return std::nullopt;
  return platform::archive::safe_join(libraries, maven->local_relative());
}

bool processor_applies(const ForgeProcessor& processor) {
  if (!processor.sides) return true;
  for (const std::string& side : *processor.sides)
    if (side == "client") return true;
  return false;
}

std::optional<std::string> loader_library_name(const ForgeProfile& profile, LoaderType kind, bool legacy) {
  // `legacy` matters only for NeoForge. The match is by prefix, so the coordinate comes back with
  // its version, and with several matches the list's order decides.
  std::string_view prefix = kind == LoaderType::neoforge ? (legacy ? "net.neoforged:forge" : "net.neoforged:neoforge")
                                                         : "net.minecraftforge:forge";
  if (!profile.libraries) return std::nullopt;
  for (const LoaderLibrary& lib : *profile.libraries)
    if (lib.name.starts_with(prefix)) return lib.name;
  return std::nullopt;
}

std::optional<fs::path> binpatch_path(const fs::path& libraries, const ForgeProfile& profile, LoaderType kind,
                                      bool legacy) {
  // The profile's own path wins, then the old form's install path, then the loader's library. An
  // empty text in either path ends the search without a result; it does not fall through.
  std::optional<std::string> coordinate = profile.path;
  if (!coordinate && profile.install && profile.install->path) coordinate = profile.install->path;
  if (!coordinate) coordinate = loader_library_name(profile, kind, legacy);
  if (!coordinate || coordinate->empty()) return std::nullopt;
  auto maven = platform::archive::maven_path(*coordinate);
  if (!maven) return std::nullopt;
  // Only the file name changes, not its folder: "forge-1.20.1-47.2.0.jar" becomes
  // "forge-1.20.1-47.2.0-clientdata.lzma" beside it.
  platform::text::replace_all(maven->file, ".jar", "-clientdata.lzma");
  return platform::archive::safe_join(libraries, maven->local_relative());
}

namespace {

// The text a "{KEY}" argument stands for: the data entry's client value,
// trimmed; any other text as it is.
std::string data_value(const ForgeProfile& profile, const std::string& text) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return text;
  const ProfileDataEntry* entry = data_entry(profile, data_key(text));
  return entry ? std::string(platform::text::trim(entry->client)) : text;
}

}  // namespace

std::vector<PatchOutput> processor_outputs(const fs::path& loader_dir, const ForgeProfile& profile) {
  std::vector<PatchOutput> out;
  if (!profile.processors) return out;
  const fs::path libraries = library_dir(loader_dir);
  std::set<std::string> seen;
  // Lists a coordinate's file once and returns its entry, so a later declaration can add the
  // digest to a file an argument already named. Null means the text gives no usable path. The next
  // push_back may move the entries, so the pointer is used at once and not kept.
  auto add = [&](std::string_view value) -> PatchOutput* {
    std::string coordinate(strip(value, '[', ']'));
    if (coordinate.empty() || !platform::archive::maven_path(coordinate)) return nullptr;
    auto file = library_file(libraries, coordinate);
    if (!file) return nullptr;
    if (seen.insert(coordinate).second) out.push_back(PatchOutput{*file, ""});
    for (PatchOutput& o : out)
      if (o.path == *file) return &o;
    return nullptr;
  };
  for (const ForgeProcessor& p : *profile.processors) {
    if (!processor_applies(p)) continue;
    // Every file the arguments name through "data" counts, the outputs
    // among them.
    for (const std::string& arg : p.args) {
      std::string key = data_key(arg);
      // resolve_processor_arg prefers the binpatch path to this key's client value, so that value
      // need not name the file in use.
      if (key == "BINPATCH") continue;
      if (const ProfileDataEntry* entry = data_entry(profile, key)) add(entry->client);
    }
    // An output is listed even if no argument named it. With data entries PATCHED = "[a.b:c:1]"
    // and PATCHED_SHA = "'AB12'", the pair "{PATCHED}", "{PATCHED_SHA}" gives the file of a.b:c:1
    // the digest "ab12". When two processors declare the same file, the later digest stands.
    for (const auto& [file, sha1] : p.outputs) {
      PatchOutput* o = add(data_value(profile, file));
      if (!o) continue;
      std::string digest(strip(data_value(profile, sha1), '\'', '\''));
      o->sha1 = platform::text::to_lower(platform::text::trim(digest));
    }
  }
  return out;
}

bool is_already_patched(const fs::path& loader_dir, const ForgeProfile& profile) {
  if (!profile.processors || profile.processors->empty() || !profile.data) return true;
  // An interrupted run leaves an empty or partial output behind: it counts
  // as made only when it is a sound file with the digest the profile
  // declares for it.
  for (const PatchOutput& o : processor_outputs(loader_dir, profile))
    if (file_fault(o.path, o.sha1) != FileFault::none) return false;
  return true;
}

// A data entry is sought first, by the whole argument without its braces; only an argument that
// matches none gets the built-in tokens. So a data key inside longer text is left alone, while
// "--side={SIDE}" becomes "--side=client". library_text comes last, so a bracketed coordinate
// turns into a path whichever branch gave it.
std::string resolve_processor_arg(const PatchContext& ctx, const ForgeProfile& profile, const std::string& arg) {
  const fs::path libraries = library_dir(ctx.loader_dir);
  const std::string key = data_key(arg);
  std::string value;
  const ProfileDataEntry* entry = data_entry(profile, key);
  if (entry) {
    std::string client(platform::text::trim(entry->client));
    if (key == "BINPATCH") {
      auto binpatch = binpatch_path(libraries, profile, ctx.kind, ctx.legacy);
      value = binpatch ? path_text(*binpatch) : client;
    } else if (client.size() >= 2 && client.front() == '\'' && client.back() == '\'') {
      // A literal.
      value = client.substr(1, client.size() - 2);
    } else if (client.starts_with('/')) {
      // A file inside the installer: the path it was extracted to.
      auto extracted = platform::archive::safe_join(libraries, client.substr(1));
      value = extracted ? path_text(*extracted) : client;
    } else {
      value = client;
    }
  } else {
    const std::string lib_text = path_text(libraries);
    // One pass: a folder whose name holds a token stays as written.
    const platform::text::Replacement tokens[] = {{"{SIDE}", "client"},
                                                  {"{ROOT}", ctx.root},
                                                  {"{MINECRAFT_JAR}", ctx.client_jar},
                                                  {"{MINECRAFT_VERSION}", ctx.game_version},
                                                  {"{INSTALLER}", ctx.installer},
                                                  {"{LIBRARY_DIR}", lib_text}};
    value = platform::text::replace_each(arg, tokens);
  }
  return library_text(libraries, value);
}

std::string processor_classpath(const PatchContext& ctx, const fs::path& jar, const ForgeProcessor& processor) {
  const fs::path libraries = library_dir(ctx.loader_dir);
  // The JVM searches the classpath in order, so the processor's own JAR comes before its
  // libraries. A coordinate that gives no path is left out and does not stop the run.
  std::string out = path_text(jar);
  for (const std::string& coordinate : processor.classpath) {
    auto file = library_file(libraries, coordinate);
    if (!file) continue;
    out += ctx.separator;
    out += path_text(*file);
  }
  return out;
}

Task<std::expected<std::optional<std::string>, LoaderError>> read_main_class(fs::path jar) {
  auto read = co_await platform::archive::read_zip_entry(jar, std::string("META-INF/MANIFEST.MF"), std::nullopt);
  if (!read)
    co_return std::unexpected(LoaderError{LoaderError::Archive{platform::archive::archive_error_text(read.error())}});
  if (read->kind != platform::archive::ZipLookup::Kind::Bytes) co_return std::optional<std::string>{};
  std::string text = platform::text::to_valid_utf8(
      std::string_view(reinterpret_cast<const char*>(read->bytes.data()), read->bytes.size()));
  std::size_t at = 0;
  // `at` may equal the size after a final line break; that pass sees an empty line and stops. For
  // "Main-Class: a.b.Main\r\n" the '\r' is cut, and what follows the 12 characters of "Main-Class:
  // " is "a.b.Main".
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 12 && line.starts_with("Main-Class: "))
      co_return std::optional<std::string>(std::string(platform::text::trim(line.substr(12))));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  co_return std::optional<std::string>{};
}

Task<void> send_log(LaunchSender sender, std::string text) {
  auto send = sender.send(launcher::LaunchEvent{launcher::InstallLog{std::move(text)}});
  co_await std::move(send);
}

Task<void> pump_output(process::OutputPipe pipe, LaunchSender sender,
                       std::optional<platform::runtime::Channel<bool>::Sender> done) {
  process::LineReader reader(std::move(pipe));
  for (;;) {
    auto next = co_await reader.next();
    if (!next || !*next) break;
    auto send = sender.send(launcher::LaunchEvent{launcher::InstallLog{std::move((*next)->text)}});
    co_await std::move(send);
  }
  // Giving up the sender here, and not when the coroutine's frame goes, is what lets
  // wait_logging_output go on.
  done.reset();
}

Task<platform::Result<process::ExitStatus>> wait_logging_output(process::Child child, LaunchSender sender) {
  using namespace boost::asio::experimental::awaitable_operators;
  platform::runtime::Channel<bool> pumped(1);
  {
    // The channel closes when both pumps have dropped their senders.
    auto done = pumped.sender();
    // The pumps start before the wait because a child whose pipe fills up would block and never
    // exit.
    if (auto out = child.take_stdout()) platform::runtime::spawn_detached(pump_output(std::move(*out), sender, done));
    if (auto err = child.take_stderr()) platform::runtime::spawn_detached(pump_output(std::move(*err), sender, done));
  }
  auto status = co_await child.wait();
  // When the time runs out the detached pumps go on, so lines from a grandchild can still arrive
  // after this returns.
  co_await (pumped.receive() || platform::runtime::sleep_for(std::chrono::seconds(2)));
  co_return status;
}

// Trouble finding the JAR or its main class is logged and that processor skipped, while a digest
// mismatch, a failed start or a bad exit ends the run at once. A later processor may read what an
// earlier one made, so each has ended before the next starts.
Task<LoaderResultVoid> run_processors(PatchContext ctx, ForgeProfile profile, LaunchSender sender) {
  if (!profile.processors) co_return LoaderResultVoid{};
  const fs::path libraries = library_dir(ctx.loader_dir);
  for (const ForgeProcessor& processor : *profile.processors) {
    if (!processor_applies(processor)) continue;
    auto jar = library_file(libraries, processor.jar);
    if (!jar) {
      co_await send_log(sender, "[patcher] Cannot resolve processor JAR: " + processor.jar);
      continue;
    }
    std::vector<std::string> args;
    for (const std::string& arg : processor.args) args.push_back(resolve_processor_arg(ctx, profile, arg));
    std::string classpath = processor_classpath(ctx, *jar, processor);

    auto main_class = co_await read_main_class(*jar);
    if (!main_class) {
      co_await send_log(sender, fmt::format("[patcher] Failed reading manifest for {}: {}", path_text(*jar),
                                            main_class.error().display()));
      continue;
    }
    if (!*main_class) {
      co_await send_log(sender, "[patcher] No Main-Class in manifest: " + path_text(*jar));
      continue;
    }
    // Downloaded code runs only once it matches the digest its profile gives.
    if (auto sha1 = library_sha1(profile, processor.jar)) {
      auto verified = co_await verify_jar(*jar, *sha1);
      if (!verified) co_return std::unexpected(std::move(verified).error());
    }

    co_await send_log(sender, "[patcher] Running: " + processor.jar);
    process::Command cmd;
    cmd.program = ctx.java;
    // The main class is named because "-jar" would make the JVM ignore the classpath. The line
    // reads: java -classpath a.jar:b.jar a.b.Main, then the arguments.
    cmd.args = {"-classpath", std::move(classpath), std::move(**main_class)};
    for (std::string& a : args) cmd.args.push_back(std::move(a));
    auto child = process::spawn(std::move(cmd));
    if (!child) co_return std::unexpected(LoaderError{LoaderError::Io{child.error()}});
    auto status = co_await wait_logging_output(std::move(*child), sender);
    if (!status) co_return std::unexpected(LoaderError{LoaderError::Io{status.error()}});
    if (!status->success()) {
      // A child ended by a signal has no exit code of its own, so the error carries none; an exit
      // with 1 carries 1.
      std::optional<std::int32_t> code;
      if (!status->signaled) code = status->code;
      co_return std::unexpected(LoaderError{LoaderError::ProcessorFailed{processor.jar, code}});
    }
  }
  co_return LoaderResultVoid{};
}

}  // namespace corvane::loader
