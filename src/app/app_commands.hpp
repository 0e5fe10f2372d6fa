// The application's own commands: window, memory, link and file-picker
// commands, settings, session, manual servers, folders and instances.
#pragma once

#include "app/dispatcher.hpp"

namespace tarnavel::app {

inline constexpr const char* kMainWindowMissing = "fenêtre principale introuvable";
inline constexpr const char* kUnsupportedUrlScheme = "unsupported url scheme";

// Appends the 21 entries of the application's commands, in table order.
void register_app_commands(CommandTable& table);

}  // namespace tarnavel::app
