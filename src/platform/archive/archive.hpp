// Archive extraction: native-library JARs flattened into
// one folder, runtime archives (ZIP or tar.gz) below a folder, and entries of
// installer JARs read into memory. All blocking and thread-safe; callers run
// them on the blocking pool (read_zip_entry does so itself).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/archive_error.hpp"

namespace platform::archive {

struct ZipLookup {
  enum class Kind { Bytes, Names, NotFound };
  Kind kind = Kind::NotFound;
  std::vector<std::uint8_t> bytes;  // Bytes: the entry's whole content
  std::vector<std::string> names;   // Names: file entries in archive order

  static ZipLookup of_bytes(std::vector<std::uint8_t> b) { return {Kind::Bytes, std::move(b), {}}; }
  static ZipLookup of_names(std::vector<std::string> n) { return {Kind::Names, {}, std::move(n)}; }
  static ZipLookup not_found() { return {}; }
};

// Every file entry under its bare file name into `dest` (which must exist),
// leaving out entries whose name starts with "META-INF". Later entries of
// the same name win.
Result<void> extract_zip_flat(const std::filesystem::path& archive, const std::filesystem::path& dest);

// Every file entry below `dest`, minus the first component of its name.
// Entries that would land outside `dest` are skipped; symbolic links are made
// when their target stays inside `dest`, skipped otherwise; Unix modes keep
// their executable bits.
Result<void> extract_zip_stripped(const std::filesystem::path& archive, const std::filesystem::path& dest);

// Every entry of a gzip-compressed TAR archive below `dest`, dropping the
// first `strip` path components. Entries, links and hard links that would
// write or point outside `dest` are skipped.
Result<void> extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest, std::size_t strip);

// With a name: that entry's bytes, or NotFound. Without: the names of the
// file entries (those starting with `prefix` when given).
Result<ZipLookup> query_zip(const std::filesystem::path& archive, const std::optional<std::string>& name,
                            const std::optional<std::string>& prefix);

}  // namespace platform::archive
