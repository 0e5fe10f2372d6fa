// The processors of a Forge or NeoForge install profile: Java programs that
// build the patched game files. Which of them the client needs, whether
// their outputs are already there, the final text of their arguments and
// classpath, and running them one after another as child processes whose
// output goes to the launch channel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "corvane/launcher/game_data.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "corvane/loader/forge_records.hpp"
#include "platform/process/child.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::loader {

template <class T>
using LoaderExpected = std::expected<T, error::LoaderError>;
using LoaderResultVoid = LoaderExpected<void>;

// What the processors of one install are run with.
struct PatchContext {
  std::filesystem::path loader_dir;  // its "libraries" folder holds every library
  launcher::LoaderType kind = launcher::LoaderType::forge;
  bool legacy = false;          // NeoForge from its old "forge" artifact
  std::string java;             // the program started for every processor
  std::string installer;        // {INSTALLER}
  std::string client_jar;       // {MINECRAFT_JAR}
  std::string game_version;     // {MINECRAFT_VERSION}
  std::string root;             // {ROOT}
  std::string separator = ":";  // between classpath entries
};

// Whether the file system knows anything at `p` (a dangling link counts).
bool anything_at(const std::filesystem::path& p);

std::filesystem::path library_dir(const std::filesystem::path& loader_dir);

// The file of a Maven coordinate below the library folder; none for a
// coordinate that is not one or would lead outside.
std::optional<std::filesystem::path> library_file(const std::filesystem::path& libraries, std::string_view coordinate);

// Runs on the client: no side list, or one naming "client".
bool processor_applies(const ForgeProcessor& processor);

// The first profile library that is the loader's own artifact.
std::optional<std::string> loader_library_name(const ForgeProfile& profile, launcher::LoaderType kind, bool legacy);

// Where the "BINPATCH" data file belongs: the loader artifact's path with
// ".jar" turned into "-clientdata.lzma".
std::optional<std::filesystem::path> binpatch_path(const std::filesystem::path& libraries, const ForgeProfile& profile,
                                                   launcher::LoaderType kind, bool legacy);

// A file the client processors make (or name through "data"), with the SHA-1
// their "outputs" declare for it, lower-cased; empty when none is declared.
struct PatchOutput {
  std::filesystem::path path;
  std::string sha1;
};
std::vector<PatchOutput> processor_outputs(const std::filesystem::path& loader_dir, const ForgeProfile& profile);

// True when every output of the client processors is there and sound
// (file_fault with the declared digest), so none of them needs to run.
bool is_already_patched(const std::filesystem::path& loader_dir, const ForgeProfile& profile);

// The final text of one processor argument.
std::string resolve_processor_arg(const PatchContext& ctx, const ForgeProfile& profile, const std::string& arg);

// The processor JAR, then its classpath libraries, joined by the separator.
std::string processor_classpath(const PatchContext& ctx, const std::filesystem::path& jar,
                                const ForgeProcessor& processor);

// The manifest's "Main-Class: " line; none without a manifest or the line.
platform::runtime::Task<std::expected<std::optional<std::string>, error::LoaderError>> read_main_class(
    std::filesystem::path jar);

// Every client processor in order; the first non-zero exit ends the run.
// `expected_sha1` gives the digest a processor JAR must have (from the
// profile's libraries), checked before it starts.
platform::runtime::Task<LoaderResultVoid> run_processors(PatchContext ctx, ForgeProfile profile,
                                                         launcher::LaunchSender sender);

// Sends `text` as an installer log line; a closed channel is ignored.
platform::runtime::Task<void> send_log(launcher::LaunchSender sender, std::string text);

// Forwards a child's pipe line by line (invalid UTF-8 replaced) until its
// end or a read error; dropping the reader closes the pipe, so the child
// never blocks on it. `done`, when given, is dropped once the last line was
// sent.
platform::runtime::Task<void> pump_output(platform::process::OutputPipe pipe, launcher::LaunchSender sender,
                                          std::optional<platform::runtime::Channel<bool>::Sender> done = std::nullopt);

// Sends both output streams of `child` as install logs and waits for it to
// end. Its last lines are sent before this returns, so they come before
// anything the caller sends next; output a grandchild keeps open is waited
// for at most two seconds after the child ended.
platform::runtime::Task<platform::Result<platform::process::ExitStatus>> wait_logging_output(
    platform::process::Child child, launcher::LaunchSender sender);

}  // namespace corvane::loader
