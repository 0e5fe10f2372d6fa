// Awaiting an open-file dialog of the application handle from a task.
#pragma once

#include "app/app_handle.hpp"
#include "platform/runtime/runtime.hpp"

#include <optional>
#include <string>

namespace tarnavel::app {

// Shows the dialog through the handle (on its own thread) and resumes on the
// async runtime with the chosen path as valid UTF-8 (bytes without a text
// form become U+FFFD), or nullopt when the user cancelled.
platform::runtime::Task<std::optional<std::string>> pick_file_async(AppHandlePtr app, std::optional<FileFilter> filter);

}  // namespace tarnavel::app
