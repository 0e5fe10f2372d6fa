// The asynchronous form of query_zip: runs it on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/archive/archive.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::archive {

// A blocking task that ends abnormally gives an Archive error with its text.
runtime::Task<Result<ZipLookup>> read_zip_entry(std::filesystem::path archive, std::optional<std::string> name,
                                                std::optional<std::string> prefix);

}  // namespace platform::archive
