// The `--endpoints FILE` option of the test tools: a JSON object of fields
// laid over the production values, so that outside services point at fakes.
#pragma once

#include "app/endpoints.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarnavel::tools {

// Reads and decodes the file. On failure says why on stderr, after the
// tool's name, and answers nullopt.
std::optional<tarnavel::app::Endpoints> load_endpoints(std::string_view tool, const std::string& path);

}  // namespace tarnavel::tools
