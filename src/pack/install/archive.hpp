// Pack archives on disk: recognising a Modrinth or CurseForge pack and
// reading it into a descriptor, extracting one of its folders (or all of
// it) with every written file kept inside the destination, and the checked
// path join and verified write the downloads use. All blocking.
#pragma once

#include "app/args/pack_descriptor.hpp"
#include "platform/error/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnavel::pack::install {

// The largest index entry (modrinth.index.json, manifest.json) read, counted
// on the bytes the entry produces.
inline constexpr std::uint64_t kIndexLimit = 64ull << 20;

platform::Result<app::args::PackDescriptor> read_pack_descriptor(const std::filesystem::path& archive,
                                                                 std::uint64_t index_limit = kIndexLimit);
platform::Result<app::args::PackDescriptor> read_mrpack(const std::filesystem::path& archive,
                                                        std::uint64_t index_limit = kIndexLimit);
platform::Result<app::args::PackDescriptor> read_curseforge_pack(const std::filesystem::path& archive,
                                                                 std::uint64_t index_limit = kIndexLimit);

// Whether an entry's stored name starts with `prefix` (entries that cannot
// be opened are passed over).
platform::Result<bool> archive_has_prefix(const std::filesystem::path& archive, std::string_view prefix);

// "\" becomes "/"; a NUL byte, a leading "/", a drive ("C:") or a ".." part
// fail. "." and empty parts pass; nothing else is rewritten.
platform::Result<std::string> normalize_entry_path(std::string_view name);

// The files below `root` (no root: nothing, without opening the archive)
// into `dest`; answers how many were written.
platform::Result<std::uint64_t> extract_pack_archive(const std::filesystem::path& archive, std::string_view root,
                                                     const std::filesystem::path& dest);
// The folders (relative to the destination) that extract_pack_archive would
// write files into for `root`, read from the archive's entry list.
platform::Result<std::set<std::filesystem::path>> pack_archive_folders(const std::filesystem::path& archive,
                                                                       std::string_view root);
platform::Result<std::uint64_t> extract_whole_archive(const std::filesystem::path& archive,
                                                      const std::filesystem::path& dest);

// Empties (or makes) a folder an extraction writes into: what was there is
// removed through folder handles, never following a link. Without `make`,
// the folder is only removed.
platform::Result<void> fresh_folder(const std::filesystem::path& dir, bool make = true);

// base joined with a relative path of plain names ("/" or "\" between
// them); anything else fails with "unsafe pack path: <path>".
platform::Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

}  // namespace tarnavel::pack::install
