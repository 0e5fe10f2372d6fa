/*
 * Reads service endpoints from a JSON file named on the command line. The result has three forms:
 * an empty optional without the flag, the endpoints, or an error.
 */
#include "demo_services.hpp"

#include "platform/fs/atomic_file.hpp"

#include <string>

namespace tarnavel {

platform::Result<tarnavel::app::Endpoints> load_demo_services(const std::string& path) {
  auto text = platform::fs::read_whole_file(path);
  if (!text) return platform::fail(text.error().context("cannot read the demo services file " + path));
  auto endpoints = tarnavel::app::endpoints_from_json(*text);
  if (!endpoints) return platform::fail(endpoints.error().context(path));
  return std::move(*endpoints);
}

platform::Result<std::optional<tarnavel::app::Endpoints>> demo_services_from_args(int argc, const char* const* argv) {
  // Another first argument is not an error here; it counts as the flag being absent.
  if (argc <= 1 || argv[1] != kDemoServicesFlag) return std::optional<tarnavel::app::Endpoints>();
  // Program, flag and file make exactly three, so a missing file or an extra argument gives the
  // usage text.
  if (argc != 3) return platform::fail("usage: tarnavel [" + std::string(kDemoServicesFlag) + " FILE]");
  auto endpoints = load_demo_services(argv[2]);
  if (!endpoints) return platform::fail(endpoints.error());
  return std::optional<tarnavel::app::Endpoints>(std::move(*endpoints));
}

}  // namespace tarnavel
