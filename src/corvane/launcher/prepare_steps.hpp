// The preparation steps the program runs: each one bound to the service
// addresses of one Endpoints record.
#pragma once

#include <cstddef>
#include <filesystem>

#include "app/endpoints.hpp"
#include "corvane/launcher/prepare.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {

// Passes each progress message of `from` on to the launch channel until
// `from` ends; what is queued after a wait is taken without a wait per
// message.
platform::runtime::Task<void> pass_progress_on(net::ProgressChannel from, LaunchSender to);

// A progress sender whose messages reach the launch channel. finish() closes
// it and completes once the last message has been passed on, so that none
// trails behind the events of later steps (a step's last count would
// otherwise come after the next step's start and be lost with it).
class Forwarding {
 public:
  // Small messages (a count and a label each): a full channel is a quarter
  // of a megabyte at most.
  static constexpr std::size_t kPassMessages = 4096;

  // The forwarder runs on `strand`, the strand of the step whose messages it
  // passes on, so handing it a message never wakes another thread. It runs
  // only while the step waits, so its channel holds what a pass announces
  // back to back (one message per file, thousands): a shorter one stopped
  // the pass for a hand-off every few dozen files.
  Forwarding(LaunchSender to, boost::asio::strand<boost::asio::io_context::executor_type> strand);
  net::ProgressSender sender() const { return channel_.sender(); }
  platform::runtime::Task<void> finish() const;

 private:
  net::ProgressChannel channel_;
  platform::runtime::Channel<bool> done_;
};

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
