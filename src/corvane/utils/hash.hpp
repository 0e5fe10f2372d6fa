// File digests as lower-case hex text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "corvane/utils/util_error.hpp"

namespace corvane::utils {

enum class HashAlgorithm : int { Sha1 = 0, Md5 = 1, Sha256 = 2 };

// Digest of the whole file, streamed through one 64 KiB buffer. Any value
// other than Sha1 and Md5 selects SHA-256. Blocking: run it on the blocking
// pool. Fails with an Io error when the file cannot be opened or read.
UtilResult<std::string> hash_file(const std::filesystem::path& path, HashAlgorithm algorithm);

// Appends two lower-case hex digits per byte, high digit first.
void to_hex(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace corvane::utils
