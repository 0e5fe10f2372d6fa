// One chosen Forge or NeoForge build and the road from it to a launch:
// straight from its installed version JSON when that is there, else through
// its verified installer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "corvane/launcher/loader.hpp"
#include "corvane/loader/forge_install.hpp"
#include "corvane/loader/installed_fallback.hpp"

namespace corvane::loader {

struct InstallerBuild {
  InstallerFlavour flavour;
  std::string build;  // the build as chosen ("1.20.1-47.1.3")
  std::string file;   // the installer's file name in the loader's "installer" folder
  std::string url;    // where the installer is published
  std::string label;  // of the installer's download
};

// Where an install starts: the loader's folder (made, with its parents; Io
// when it cannot be) and the version asked for, an exact build unless it is
// "latest" or "recommended".
struct InstallStart {
  std::filesystem::path loader_dir;
  std::string requested;
  bool exact = false;
};
LoaderExpected<InstallStart> start_install(const launcher::LauncherConfig& config, std::string_view loader_name);

// The build as it is installed. Found by the record its install kept (the
// one naming this installer), its files are checked against that record and
// the installer is not needed; without a record, the installer kept in the
// loader folder names the version id, and that version's JSON is read back
// with its install-made files checked (check_installed). `read` fails when
// any of that is missing or broken; nothing is fetched or run.
platform::runtime::Task<InstalledState> installed_build(InstallerBuild build, std::filesystem::path loader_dir,
                                                        ForgeSources sources);

// For a default choice ("latest", "recommended"): the build of this loader
// that the game directory's last preparation recorded for the request's game
// version, ready to launch: as it is when installed and usable (checked
// against its install's record, or without one, its installer found among
// the kept ones by the version id it names), else installed again from the
// kept installer its record names while that still has its recorded digest.
// Nothing is fetched; without a record nothing is run.
struct RecordedChoice {
  Fallback fallback;
  // A recorded build that lost or damaged a made file and could not be
  // installed again from what is kept: "{name} build {id}: A is missing, and
  // has no download address; the kept installer K is missing".
  std::optional<std::string> unrepaired;
};
platform::runtime::Task<RecordedChoice> recorded_build(InstallerFlavour flavour, BuildContext ctx);

// `error`, or when the recorded build could not be repaired, an error naming
// its damage and then `error` as what keeps it from being installed again.
error::LoaderError unrepaired_or(const RecordedChoice& recorded, error::LoaderError error);

// The installed build, or else the build installed: a recorded build that
// lost or damaged a file its install made is installed again from the kept
// installer when that still has its recorded digest, else (and for a build
// not installed) from its installer fetched (when the kept one does not
// match the published digest) and verified. When the build cannot be had
// (its installer or its install fails), a default choice's `fallback`
// launches with a Play log line naming what failed; a build that lost a
// made file says which one and what keeps it from being installed again.
platform::runtime::Task<launcher::LoaderResult> install_build(InstallerBuild build, BuildContext ctx,
                                                              Fallback fallback = {});

// The same for a build whose installed state was looked at already
// (installed_build).
platform::runtime::Task<launcher::LoaderResult> install_checked(InstallerBuild build, InstalledState installed,
                                                                BuildContext ctx, Fallback fallback = {});

}  // namespace corvane::loader
