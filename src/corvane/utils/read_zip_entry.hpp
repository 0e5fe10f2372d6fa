// The asynchronous form of query_zip: runs it on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "corvane/utils/archive.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::utils {

// A blocking task that ends abnormally gives an Archive error with its text.
platform::runtime::Task<UtilResult<ZipLookup>> read_zip_entry(std::filesystem::path archive,
                                                              std::optional<std::string> name,
                                                              std::optional<std::string> prefix);

}  // namespace corvane::utils
