// The Forge version list embedded at build time (generated source).
#pragma once

#include <string_view>

namespace corvane::loader {

std::string_view embedded_forge_version_list();

}  // namespace corvane::loader
