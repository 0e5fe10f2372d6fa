/*
 * Reads a JSON file whole and decodes it into endpoints; an unopenable file or failed decode
 * prints one stderr line and gives nullopt.
 */
#include "common/endpoints_file.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarnavel::tools {

std::optional<tarnavel::app::Endpoints> load_endpoints(std::string_view tool, const std::string& path) {
  // A string_view need not end in a NUL, which the %s below requires.
  const std::string name(tool);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", name.c_str(), path.c_str());
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto endpoints = tarnavel::app::endpoints_from_json(text.str());
  if (!endpoints) {
    std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), path.c_str(), platform::error_string(endpoints.error()).c_str());
    return std::nullopt;
  }
  return std::move(*endpoints);
}

}  // namespace tarnavel::tools
