/*
 * Wraps a deletion's collected failure texts in a reply, an empty list included.
 */
#include "directory/fan_out.hpp"

#include "directory/results.hpp"

namespace tarnavel::directory {

app::Reply errors_answer(Collected<void> collected) {
  return serialize_directory_errors(DirectoryErrors{std::move(collected.errors)});
}

}  // namespace tarnavel::directory
