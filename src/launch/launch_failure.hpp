// The kind of a failed launch (app/failure_kinds), from the game core's
// error: each of its variants, the downloader's and the loader installers'
// inside it, with the host, file, version or path its sentence names.
#pragma once

#include "corvane/error/core_error.hpp"
#include "platform/error/failure.hpp"

namespace tarnavel::launch {

platform::Failure launch_failure(const corvane::error::CoreError& error);

}  // namespace tarnavel::launch
