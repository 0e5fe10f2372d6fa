// The game-file steps of a preparation wired to the program's endpoints: the
// version document, the file list, its download and verification, natives
// and legacy resources. Download and check progress is passed on to the
// launch channel.
#pragma once

#include <filesystem>

#include "app/endpoints.hpp"
#include "corvane/launcher/prepare.hpp"
#include "corvane/net/downloader.hpp"
#include "platform/runtime/timer.hpp"

namespace corvane::launcher {

struct GameStepHooks {
  // Pauses between metadata attempts; the real sleep when empty.
  platform::runtime::SleepFn sleep = {};
  // Pauses between download tries; the real sleep when empty.
  platform::runtime::SleepFn download_sleep = {};
  // The folder where each game folder's record of good files is kept from
  // one preparation to the next; empty: every preparation starts without.
  std::filesystem::path known_good_dir = {};
  // The store of verified files shared by every game folder; empty: none,
  // every game folder fetches its own.
  std::filesystem::path store_dir = {};
};

// Fills fetch_version, collect_files, fetch_files, verify_files,
// unpack_natives and copy_legacy_resources.
void add_game_file_steps(PrepareSteps& steps, const tarnavel::app::Endpoints& endpoints, GameStepHooks hooks = {});

}  // namespace corvane::launcher
