// A ZIP archive opened from a file or from bytes in memory: the central
// directory read once (ZIP64 included), entries in its order, and entry
// content read as a stream or whole. An archive whose entries' data overlap
// one another or the central directory is refused, and everything its
// readers inflate is counted against one budget. An Archive is immutable
// once open (the budget is counted atomically), so any number of threads may
// read its entries at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/zip/budget.hpp"
#include "platform/zip/zip_error.hpp"

namespace platform::zip {

class Source;
class Decoder;

enum class Method : std::uint16_t {
  Stored = 0,
  Deflate = 8,
  Deflate64 = 9,
  Bzip2 = 12,
  Lzma = 14,
  Zstd = 93,
  Xz = 95,
};

struct Entry {
  std::string name;  // UTF-8 (decoded from code page 437 unless flagged UTF-8)
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t version_made_by = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;  // as declared; never trusted for memory
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;

  // Name ends in "/" or "\".
  bool is_directory() const;
  bool is_encrypted() const;
  // The Unix mode bits when the entry was made on a Unix-like host and
  // carries them, else nullopt.
  std::optional<std::uint32_t> unix_mode() const;
  bool is_symlink() const;
};

// What an archive may cost its readers.
struct ArchiveLimits {
  // Bytes all readers of the archive may inflate in total; past it every
  // read fails with ZipErrorKind::Budget. Unset: default_inflate_budget of
  // the archive's size.
  std::optional<std::uint64_t> inflate_budget;
  // Names the archive in the budget's error (open_file: the path when empty).
  std::string name;
  // A budget to share with other archives, such as the one this archive is
  // nested in; when set, the two fields above are not used.
  std::shared_ptr<InflateBudget> shared_budget;
};

// Reads one entry's content in chunks. The produced bytes are counted; more
// than the entry declares (or than the caller's limit) fails at once, and the
// size and CRC-32 are checked when the stream ends.
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Fills up to out.size() bytes; 0 means the entry is complete and verified.
  Result<std::size_t> read(std::span<std::uint8_t> out);
  const Entry& entry() const { return (*entries_)[index_]; }
  std::uint64_t produced() const { return produced_; }

 private:
  friend class Archive;
  EntryReader(std::shared_ptr<const std::vector<Entry>> entries, std::size_t index, std::unique_ptr<Decoder> decoder,
              std::optional<std::uint64_t> limit, std::shared_ptr<InflateBudget> budget);
  Result<std::size_t> fail_here(Error e);

  std::shared_ptr<const std::vector<Entry>> entries_;
  std::size_t index_;
  std::unique_ptr<Decoder> decoder_;
  std::optional<std::uint64_t> limit_;
  std::shared_ptr<InflateBudget> budget_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool done_ = false;
  std::optional<Error> failed_;
};

class Archive {
 public:
  static Result<Archive> open_file(const std::filesystem::path& path, ArchiveLimits limits = {});
  static Result<Archive> open_memory(std::vector<std::uint8_t> bytes, ArchiveLimits limits = {});
  static Result<Archive> open_memory(std::string bytes, ArchiveLimits limits = {});
  static Result<Archive> open_source(std::shared_ptr<const Source> source, ArchiveLimits limits = {});

  const std::vector<Entry>& entries() const { return *entries_; }
  std::size_t size() const { return entries_->size(); }
  // Index of the first entry with exactly this name (byte for byte).
  std::optional<std::size_t> find(std::string_view name) const;
  // What the archive's readers have spent; exhausted() once a read failed
  // for it.
  const std::shared_ptr<InflateBudget>& budget() const { return budget_; }

  // A streaming reader. With a limit, producing more than `limit` bytes fails
  // with ZipErrorKind::TooLarge (checked before the declared size).
  Result<EntryReader> open(std::size_t index, std::optional<std::uint64_t> limit = std::nullopt) const;
  // The whole content; the buffer grows with the bytes produced.
  Result<std::vector<std::uint8_t>> read(std::size_t index, std::optional<std::uint64_t> limit = std::nullopt) const;
  Result<std::string> read_string(std::size_t index, std::optional<std::uint64_t> limit = std::nullopt) const;

 private:
  Archive(std::shared_ptr<const Source> source, std::shared_ptr<const std::vector<Entry>> entries,
          std::shared_ptr<const std::vector<std::uint64_t>> data_offsets, std::shared_ptr<InflateBudget> budget)
      : source_(std::move(source)),
        entries_(std::move(entries)),
        data_offsets_(std::move(data_offsets)),
        budget_(std::move(budget)) {}
  template <class Buffer>
  Result<Buffer> read_into(std::size_t index, std::optional<std::uint64_t> limit) const;

  std::shared_ptr<const Source> source_;
  std::shared_ptr<const std::vector<Entry>> entries_;
  // Where each entry's data starts, from its local header (kNoData when the
  // header cannot be read).
  std::shared_ptr<const std::vector<std::uint64_t>> data_offsets_;
  std::shared_ptr<InflateBudget> budget_;
};

}  // namespace platform::zip
