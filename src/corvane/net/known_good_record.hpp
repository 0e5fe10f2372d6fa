// The record of good files kept between preparations of one game folder, in
// a file of its own outside that folder. It only ever spares work: a record
// that is missing, cannot be read, is too large, was written by another
// version of the program or does not decode to the byte is taken as empty,
// and every file is then hashed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/net/known_good.hpp"
#include "platform/error/error.hpp"

namespace corvane::net {

// The most files one record holds, and the most bytes it may take.
inline constexpr std::size_t kKnownGoodMaxFiles = 1u << 18;
inline constexpr std::size_t kKnownGoodMaxBytes = 64u << 20;

// The record of `game_dir` in `folder`: a name told from the folder's path
// alone, so that each game folder has its own.
std::filesystem::path known_good_record(const std::filesystem::path& folder, const std::filesystem::path& game_dir);

// The record's bytes for `files` as written by program version `program`;
// files beyond the bound are left out.
std::string encode_known_good(std::string_view program, const std::vector<KnownFile>& files);
// The files of a record written by `program`; empty on any mismatch.
std::vector<KnownFile> decode_known_good(std::string_view program, std::string_view bytes);

// Blocking. Reads the record at `path`; empty when there is none to trust.
std::vector<KnownFile> read_known_good(const std::filesystem::path& path, std::string_view program);
// Blocking. Replaces the record at `path` in one step; its folder must exist.
platform::Result<void> write_known_good(const std::filesystem::path& path, std::string_view program,
                                        const std::vector<KnownFile>& files);

}  // namespace corvane::net
