// The application's own commands: window, memory, link and file-picker
// commands, settings, session, manual servers, folders and instances.
#pragma once

#include "app/dispatcher.hpp"
#include "app/instances.hpp"
#include "platform/json/codec_fwd.hpp"

namespace tarnavel::app {

inline constexpr const char* kMainWindowMissing = "fenêtre principale introuvable";
inline constexpr const char* kUnsupportedUrlScheme = "unsupported url scheme";

// Sent when a removal fails after its deletion answered, or when a start
// tries again to finish one: a DeletionFailure ({slug, name, path, error}).
inline constexpr const char* kDeletionFailedEvent = "instance-deletion-failed";
platform::json::Value deletion_failed_shape();
// Tells each failed removal to the page of `app` as that event.
DeletionFailureHeard deletion_failures_to(AppHandlePtr app);

// Appends the 22 entries of the application's commands, in table order.
void register_app_commands(CommandTable& table);

}  // namespace tarnavel::app
