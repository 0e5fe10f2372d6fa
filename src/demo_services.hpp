// The one switch that points the launcher at a world of stand-in services
// (the demo world of scripts/run, and tests) instead of the built-in ones:
//
//   tarnavel --demo-services FILE
//
// FILE is an endpoints file (see tarnavel::app::endpoints_from_json). The window is
// then titled "Tarnavel (demo services)" and links are written to standard
// error instead of being opened. Without the switch the program reads no
// override of its services.
#pragma once

#include "app/endpoints.hpp"
#include "platform/error/error.hpp"

#include <optional>
#include <string_view>

namespace tarnavel {

inline constexpr std::string_view kDemoServicesFlag = "--demo-services";
inline constexpr std::string_view kDemoWindowTitle = "Tarnavel (demo services)";

// The services named by `--demo-services FILE` when the first argument is
// the switch; nullopt otherwise (other arguments are ignored, as before); an
// error when the switch has no file alone after it or the file is unreadable
// or invalid.
platform::Result<std::optional<tarnavel::app::Endpoints>> demo_services_from_args(int argc, const char* const* argv);

// Reads the endpoints file of the switch.
platform::Result<tarnavel::app::Endpoints> load_demo_services(const std::string& path);

}  // namespace tarnavel
