// The files of a Forge or NeoForge build that only its install makes: what
// the installer extracts (its "maven/" folder, the old form's universal JAR)
// or its processors produce, and every library the version JSON gives no
// download address. No download can bring them back, so they are never
// handed to one; one that is lost or damaged makes the build install again.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corvane/game/assets.hpp"
#include "corvane/loader/forge_patcher.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::loader {

// Files an install makes itself: each path (as text) with the SHA-1 it was
// declared (or, in an install's record, made) with, lower-cased; empty when
// none is known.
using MadeFiles = std::map<std::string, std::string>;

// The library files that the installer at `installer` puts in place itself,
// each processor output with the digest the profile's "outputs" declare for
// it. Empty when it cannot be read: then only the version JSON's own word
// (no address) counts.
platform::runtime::Task<MadeFiles> installer_made_files(std::filesystem::path installer,
                                                        std::filesystem::path loader_dir);

// Takes the download address off every item whose path is in `made`, and
// gives an item without a digest of its own the one `made` knows.
void mark_install_made(std::vector<game::AssetItem>& items, const MadeFiles& made);

// An install-made file (an item without an address) that is not sound.
struct UnsoundFile {
  std::string path;
  FileFault fault = FileFault::missing;
  std::string sha1;  // the digest it was checked against, when one was
};

// Every item without an address whose file is not sound (file_fault with
// its digest), then every file of `made` that no item lists, checked by its
// own digest. Blocking: reads the files whose digest is known.
std::vector<UnsoundFile> unsound_install_made(const std::vector<game::AssetItem>& items, const MadeFiles& made = {});

// "did not create A, left B empty, which have no download address": what an
// install left wrong.
std::string install_left_text(const std::vector<UnsoundFile>& files);

// "A is missing": what a launch found wrong with one file.
std::string fault_text(const UnsoundFile& file);

// "A is missing, B does not match its SHA-1 x": what a launch found wrong.
std::string damage_list_text(const std::vector<UnsoundFile>& files);

// The same, then ", and has (have) no download address".
std::string damage_text(const std::vector<UnsoundFile>& files);

// Removes each of the files (a link itself, never what it leads to; a
// folder with everything in it), so that an install makes them anew. Blocking; the text of the first failure,
// empty when none.
std::string remove_unsound(const std::vector<UnsoundFile>& files);

}  // namespace corvane::loader
