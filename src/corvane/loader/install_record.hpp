// The record an install keeps of what it made: every file with the SHA-1 it
// was declared or made with, the profile's own id, the build it installed
// for which game version, and the installer it came from. A later launch
// finds the installed build by it and checks each file against it; it lies
// in the loader's folder as installs/<id>.json.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/game/assets.hpp"
#include "corvane/loader/forge_patcher.hpp"
#include "corvane/loader/library.hpp"
#include "corvane/loader/made_files.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::loader {

// One file an install made, below the loader's folder ("/" between the
// parts), with its SHA-1 in lower case.
struct RecordedFile {
  std::string path;
  std::string sha1;
};

struct InstallRecord {
  std::string id;                                            // the profile's own id: versions/<id>/<id>.json
  std::string game_version;                                  // the game version it was installed for
  std::string build;                                         // the loader build as chosen
  std::optional<std::string> installer = std::nullopt;       // the kept installer's name in the "installer" folder
  std::optional<std::string> installer_sha1 = std::nullopt;  // its digest when the install used it
  std::vector<RecordedFile> files = {};
};

std::filesystem::path install_record_path(const std::filesystem::path& loader_dir, const std::string& id);

// The record of `id`, when one is kept and reads back under that id.
platform::runtime::Task<std::optional<InstallRecord>> read_install_record(std::filesystem::path loader_dir,
                                                                          std::string id);

// The kept record that `match` takes, if any (the first in name order).
platform::runtime::Task<std::optional<InstallRecord>> find_install_record(
    std::filesystem::path loader_dir, std::function<bool(const InstallRecord&)> match);

// The record's files as paths below `loader_dir` with their digests; a path
// that would lead outside it is left out.
MadeFiles recorded_files(const std::filesystem::path& loader_dir, const InstallRecord& record);

// Keeps `record` with the files of `made` and `items` (paths below
// `loader_dir`), each with the digest it was declared with, else its own as
// it is now, and, when the record names an installer, that installer's
// digest. Replaces an earlier record of the same id as a whole.
platform::runtime::Task<LoaderExpected<void>> keep_install_record(std::filesystem::path loader_dir,
                                                                  InstallRecord record, MadeFiles made,
                                                                  std::vector<game::AssetItem> items);

// The kept installer the record names and what is wrong with it against its
// recorded digest (missing when the record names none). Blocking.
struct KeptInstaller {
  std::filesystem::path path;
  FileFault fault = FileFault::missing;
};
KeptInstaller kept_installer(const std::filesystem::path& loader_dir, const InstallRecord& record);

}  // namespace corvane::loader
