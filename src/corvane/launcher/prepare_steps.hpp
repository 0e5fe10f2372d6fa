// The preparation steps the program runs: each one bound to the service
// addresses of one Endpoints record.
#pragma once

#include <filesystem>

#include "app/endpoints.hpp"
#include "corvane/launcher/prepare.hpp"

namespace corvane::launcher {

// Passes each progress message of `from` on to the launch channel until
// `from` ends; what is queued after a wait is taken without a wait per
// message.
platform::runtime::Task<void> pass_progress_on(net::ProgressChannel from, LaunchSender to);

// A progress sender whose events are passed on to the launch channel by a
// task that ends when the last copy of the sender is gone.
net::ProgressSender progress_into(LaunchSender sender);

// The connectivity check on the endpoints' check host, the engine's client,
// the version document from the manifest, the game's file list, the Java
// runtime, file checks and downloads, verification, natives and legacy
// resources. The loader factory (create_loader) is left for the caller to
// set: the installers live above this library. The records of good files
// are kept in `known_good_dir` (none kept when it is empty); verified
// files are shared through the store in `store_dir` (none when empty).
PrepareSteps default_prepare_steps(const tarnavel::app::Endpoints& endpoints, std::filesystem::path known_good_dir = {},
                                   std::filesystem::path store_dir = {});

}  // namespace corvane::launcher
