/*
 * Reads ZIP archives from a file or from memory and streams their entries with size, budget and
 * checksum checks. Opening finds the end record, reads the central directory, locates each entry's
 * data and rejects overlapping entries before an Archive exists. Archive::open then checks one
 * entry and pairs it with a decoder, and EntryReader::read pulls the output through it. Readers
 * share the archive's entry list and inflate budget, so the budget counts the output of all of
 * them together. An entry is verified only when read() has returned 0 for a buffer that was not
 * empty.
 */
#include "platform/zip/archive.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <tuple>

#include "platform/zip/decoder.hpp"
#include "platform/zip/names.hpp"
#include "platform/zip/source.hpp"

namespace platform::zip {

namespace {

constexpr std::uint32_t kEocdSig = 0x06054b50;
constexpr std::uint32_t kEocd64Sig = 0x06064b50;
constexpr std::uint32_t kLocatorSig = 0x07064b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
// The read-all buffer starts no larger than this, whatever an entry declares.
constexpr std::uint64_t kInitialCapacity = 1 << 20;
// The data offset of an entry whose local header cannot be read.
constexpr std::uint64_t kNoData = std::numeric_limits<std::uint64_t>::max();

// The readers assemble little-endian values byte by byte, so neither alignment nor the machine's
// byte order matters. The caller makes sure the bytes exist.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | std::uint64_t(u32(p + 4)) << 32; }

Error malformed(std::string what) { return zip_error(ZipErrorKind::Malformed, std::move(what)); }

Result<std::vector<std::uint8_t>> read_bytes(const Source& src, std::uint64_t offset, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  auto r = src.read_at(offset, out);
  if (!r) return fail(r.error());
  return out;
}

// The directory's real start is end - size, which differs from offset when data was put in front
// of the archive.
struct Directory {
  std::uint64_t offset = 0;  // where the central directory starts, as recorded
  std::uint64_t size = 0;
  std::uint64_t end = 0;  // where the record after it starts in the source
};

Result<Directory> find_directory(const Source& src) {
  const std::uint64_t size = src.size();
  if (size < 22) return fail(zip_error(ZipErrorKind::NotZip, "not a ZIP archive (file too short)"));
  // The end record has 22 fixed bytes and a comment of at most 65535, so it cannot begin earlier
  // than this.
  std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 65535));
  auto buf = TRY(read_bytes(src, size - tail, tail));
  std::optional<std::size_t> at;
  // Searches backwards for the last record that fits. The index starts one too high because the
  // condition decrements it before use: with a tail of 22 bytes the only position tried is 0.
  for (std::size_t i = tail - 22 + 1; i-- > 0;) {
    // The comment length has to fit into the rest of the file, which rules out many chance
    // signatures. Bytes left over after the comment are tolerated.
    if (u32(&buf[i]) == kEocdSig && i + 22 + u16(&buf[i + 20]) <= tail) {
      at = i;
      break;
    }
  }
  if (!at) return fail(zip_error(ZipErrorKind::NotZip, "not a ZIP archive (no end of central directory)"));
  const std::uint8_t* e = &buf[*at];
  std::uint64_t eocd_pos = size - tail + *at;
  Directory d;
  d.size = u32(e + 12);
  d.offset = u32(e + 16);
  d.end = eocd_pos;

  // The ZIP64 locator, when there is one, is the 20 bytes right before the end record. Without it,
  // the 32-bit values above stand.
  if (eocd_pos >= 20) {
    auto loc = TRY(read_bytes(src, eocd_pos - 20, 20));
    if (u32(loc.data()) == kLocatorSig) {
      std::uint64_t rec_pos = u64(&loc[8]);
      // The record sits right before the locator; a recorded position that
      // disagrees is taken as shifted by data in front of the archive.
      if (eocd_pos < 20 + 56) return fail(malformed("invalid ZIP64 end of central directory"));
      std::uint64_t actual = eocd_pos - 20 - 56;
      // A failed read is no error yet, since the recorded position may be wrong; the position
      // right before the locator is tried next.
      auto rec = read_bytes(src, rec_pos, 56);
      if (!rec || u32(rec->data()) != kEocd64Sig)
        rec = TRY(read_bytes(src, actual, 56));
      else
        actual = rec_pos;
      if (u32(rec->data()) != kEocd64Sig) return fail(malformed("invalid ZIP64 end of central directory"));
      d.size = u64(&(*rec)[40]);
      d.offset = u64(&(*rec)[48]);
      // The directory ends where the ZIP64 record begins, so the end moves back along with the
      // 64-bit size and offset.
      d.end = actual;
    }
  }
  // Keeps end - size from wrapping below zero in the callers.
  if (d.size > d.end) return fail(malformed("central directory larger than the archive"));
  return d;
}

// Values the ZIP64 extra field holds for fields saturated in the record.
bool apply_zip64(std::span<const std::uint8_t> extra, Entry& e, bool need_usize, bool need_csize, bool need_offset) {
  // Walks the extra fields, each an id and a length of two bytes followed by its data, and stops
  // at one that would run past the end. Returns false when a value that is needed cannot be found.
  std::size_t i = 0;
  while (i + 4 <= extra.size()) {
    std::uint16_t id = u16(&extra[i]), len = u16(&extra[i + 2]);
    if (i + 4 + len > extra.size()) break;
    if (id == 0x0001) {
      std::size_t p = i + 4, end = p + len;
      auto take = [&](std::uint64_t& field) {
        if (p + 8 > end) return false;
        field = u64(&extra[p]);
        p += 8;
        return true;
      };
      // The order is fixed by the format, and only saturated fields are present. If just the
      // offset is needed, it is the first 8 bytes; taking a value that is not needed would shift
      // the rest.
      if (need_usize && !take(e.uncompressed_size)) return false;
      if (need_csize && !take(e.compressed_size)) return false;
      if (need_offset && !take(e.local_header_offset)) return false;
      return true;
    }
    i += 4 + len;
  }
  return !(need_usize || need_csize || need_offset);
}

Result<std::vector<Entry>> read_directory(const Source& src, const Directory& d, std::uint64_t& shift) {
  std::vector<std::uint8_t> owned;
  std::span<const std::uint8_t> cd;
  std::uint64_t start = d.end - d.size;
  // The bytes in front of the archive: a directory recorded at 1000 but found at 1500 gives a
  // shift of 500, which is added to each entry's offset below.
  shift = start >= d.offset ? start - d.offset : 0;
  if (start < d.offset) return fail(malformed("central directory offset past its end"));
  // A source held in memory is viewed in place. Otherwise owned holds the bytes, and cd points
  // into it until the loop is done.
  if (!src.memory().empty()) {
    cd = src.memory().subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(d.size));
  } else {
    owned = TRY(read_bytes(src, start, static_cast<std::size_t>(d.size)));
    cd = owned;
  }
  std::vector<Entry> entries;
  // A directory header takes at least 46 bytes, which bounds the count. The cap keeps a huge
  // declared size from reserving much memory up front.
  entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(d.size / 46, 1 << 16)));
  std::size_t p = 0;
  // Ends at the first bytes that are not an entry header, so other data after the last entry is
  // ignored.
  while (p + 4 <= cd.size() && u32(&cd[p]) == kCentralSig) {
    if (p + 46 > cd.size()) return fail(malformed("truncated central directory"));
    const std::uint8_t* h = &cd[p];
    Entry e;
    e.version_made_by = u16(h + 4);
    e.flags = u16(h + 8);
    e.method = u16(h + 10);
    e.crc32 = u32(h + 16);
    e.compressed_size = u32(h + 20);
    e.uncompressed_size = u32(h + 24);
    std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
    e.external_attributes = u32(h + 38);
    e.local_header_offset = u32(h + 42);
    // Checked before the name and extra field are touched, as all three lengths come from the
    // file.
    if (p + 46 + name_len + extra_len + comment_len > cd.size()) return fail(malformed("truncated central directory"));
    std::string_view raw(reinterpret_cast<const char*>(h + 46), name_len);
    // The flag bit says the name is UTF-8; without it the name is read as code page 437.
    e.name = (e.flags & 0x0800) ? sanitize_utf8(raw) : cp437_to_utf8(raw);
    if (!apply_zip64(cd.subspan(p + 46 + name_len, extra_len), e, e.uncompressed_size == 0xFFFFFFFF,
                     e.compressed_size == 0xFFFFFFFF, e.local_header_offset == 0xFFFFFFFF))
      return fail(malformed("missing ZIP64 sizes for '" + e.name + "'"));
    // Added only after the ZIP64 value has replaced a saturated offset, or the shift would be
    // lost.
    e.local_header_offset += shift;
    entries.push_back(std::move(e));
    p += 46 + name_len + extra_len + comment_len;
  }
  // A directory of size 0 is a valid empty archive; bytes without a single entry are not.
  if (entries.empty() && d.size > 0) return fail(malformed("invalid central directory"));
  return entries;
}

// Where each entry's data begins, after its local header; kNoData where the
// header is missing or damaged (opening that entry then fails).
std::vector<std::uint64_t> locate_data(const Source& src, const std::vector<Entry>& entries) {
  std::vector<std::uint64_t> out;
  out.reserve(entries.size());
  std::array<std::uint8_t, 30> head{};
  for (const Entry& e : entries) {
    // Compares by subtraction, after the first test has ruled out a negative difference, so a huge
    // offset cannot overflow a sum.
    const bool fits = e.local_header_offset <= src.size() && src.size() - e.local_header_offset >= head.size();
    if (!fits || !src.read_at(e.local_header_offset, head) || u32(head.data()) != kLocalSig) {
      out.push_back(kNoData);
      continue;
    }
    // The name and extra lengths come from the local header, because they may differ from those in
    // the directory. An offset of 100 with a name of 8 and 4 extra bytes gives 100 + 30 + 8 + 4 =
    // 142.
    out.push_back(e.local_header_offset + head.size() + u16(&head[26]) + u16(&head[28]));
  }
  return out;
}

// Refuses an archive in which the bytes of one entry (local header and
// data) overlap another entry's or the central directory. No writer makes
// one; it exists to have the same compressed bytes inflated again for every
// entry that points at them. Entries whose data cannot be read at all are
// left out: opening them fails on its own.
Result<void> check_disjoint(const std::vector<Entry>& entries, const std::vector<std::uint64_t>& data,
                            std::uint64_t directory_start, std::uint64_t size) {
  // Marks the directory's span, which has no entry; it must not be used to index entries.
  constexpr std::size_t kDirectory = std::numeric_limits<std::size_t>::max();
  struct Span {
    std::uint64_t begin, end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(entries.size() + 1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (data[i] == kNoData || data[i] > size || entries[i].compressed_size > size - data[i]) continue;
    spans.push_back({entries[i].local_header_offset, data[i] + entries[i].compressed_size, i});
  }
  // Runs to the end of the source, so an entry may not reach into the end records either.
  spans.push_back({directory_start, size, kDirectory});
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return std::tie(a.begin, a.end, a.index) < std::tie(b.begin, b.end, b.index);
  });
  auto name = [&](const Span& s) {
    return s.index == kDirectory ? std::string("the central directory") : "'" + entries[s.index].name + "'";
  };
  const Span* reach = nullptr;  // the span reaching furthest so far
  for (const Span& s : spans) {
    // Spans that merely touch are allowed: 0 to 50 and 50 to 80 pass, while 0 to 50 and 49 to 80
    // fail. Sorting by start makes one pass enough.
    if (reach && s.begin < reach->end) {
      // Puts the entry first in the message when the other span is the directory.
      const Span& first = reach->index == kDirectory ? s : *reach;
      const Span& second = reach->index == kDirectory ? *reach : s;
      return fail(malformed("entry " + name(first) + " overlaps " + (second.index == kDirectory ? "" : "entry ") +
                            name(second)));
    }
    if (!reach || s.end > reach->end) reach = &s;
  }
  return {};
}

}  // namespace

bool Entry::is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

bool Entry::is_encrypted() const { return (flags & 0x0001) || (flags & 0x0040) || method == 99; }

std::optional<std::uint32_t> Entry::unix_mode() const {
  unsigned host = version_made_by >> 8;
  // The upper half of the attributes is read as a Unix mode only for hosts 3 and 19. A zero mode
  // counts as not recorded.
  std::uint32_t mode = external_attributes >> 16;
  if ((host == 3 || host == 19) && mode != 0) return mode;
  return std::nullopt;
}

bool Entry::is_symlink() const {
  auto mode = unix_mode();
  // The mask removes the permission bits, which would otherwise spoil the comparison.
  return mode && (*mode & S_IFMT) == S_IFLNK;
}

EntryReader::EntryReader(std::shared_ptr<const std::vector<Entry>> entries, std::size_t index,
                         std::unique_ptr<Decoder> decoder, std::optional<std::uint64_t> limit,
                         std::shared_ptr<InflateBudget> budget)
    : entries_(std::move(entries)),
      index_(index),
      decoder_(std::move(decoder)),
      limit_(limit),
      budget_(std::move(budget)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

// Stores the error, so later calls to read() repeat it and the decoder is not run again after a
// failure.
Result<std::size_t> EntryReader::fail_here(Error e) {
  failed_ = e;
  return fail(std::move(e));
}

Result<std::size_t> EntryReader::read(std::span<std::uint8_t> out) {
  if (failed_) return fail(*failed_);
  // An empty buffer returns before the decoder runs, since a count of 0 from the decoder means the
  // end of the stream below.
  if (done_ || out.empty()) return 0;
  const Entry& e = entry();
  auto over_budget = [&] {
    return fail_here(budget_->error().context("cannot decompress '" + e.name + "'").with_detail(ZipErrorKind::Budget));
  };
  // Ask for no more than one byte past what the budget still allows, so a
  // large buffer cannot make the decoder run far beyond it.
  if (budget_->exhausted()) return over_budget();
  // The buffer is not empty here, so out.size() - 1 cannot wrap. With 10 bytes left and a 64 KiB
  // buffer, 11 are requested; the extra byte is what reveals an overrun.
  if (const std::uint64_t room = budget_->remaining(); room < out.size() - 1)
    out = out.first(static_cast<std::size_t>(room) + 1);
  // A kind set by the decoder is kept; an error without one is reported as Corrupt.
  auto n = decoder_->read(out);
  if (!n)
    return fail_here(n.error()
                         .context("cannot decompress '" + e.name + "'")
                         .with_detail(zip_error_kind(n.error()) ? *zip_error_kind(n.error()) : ZipErrorKind::Corrupt));
  produced_ += *n;
  // Tested before the budget, so a read that breaks both reports TooLarge.
  if (limit_ && produced_ > *limit_)
    return fail_here(
        zip_error(ZipErrorKind::TooLarge, "'" + e.name + "' exceeds the " + std::to_string(*limit_) + "-byte limit"));
  if (!budget_->take(*n)) return over_budget();
  // With a limit, the limit decides how far a stream may run; without one,
  // the declared size does.
  if (!limit_ && produced_ > e.uncompressed_size)
    return fail_here(zip_error(ZipErrorKind::Corrupt, "'" + e.name + "' is longer than its declared " +
                                                          std::to_string(e.uncompressed_size) + " bytes"));
  if (*n > 0) {
    // Covers just the bytes produced by this call, and carries the running value on to the next
    // one.
    crc_ = static_cast<std::uint32_t>(::crc32(crc_, out.data(), static_cast<uInt>(*n)));
    return *n;
  }
  done_ = true;
  // Only a reader with a limit can get here with too many bytes; without a limit the check above
  // has already failed.
  if (produced_ > e.uncompressed_size)
    return fail_here(zip_error(ZipErrorKind::Corrupt, "'" + e.name + "' is longer than its declared " +
                                                          std::to_string(e.uncompressed_size) + " bytes"));
  if (produced_ < e.uncompressed_size)
    return fail_here(zip_error(ZipErrorKind::Corrupt, "'" + e.name + "' is shorter than its declared " +
                                                          std::to_string(e.uncompressed_size) + " bytes"));
  // The checksum covers the whole output, so it can be compared only now, after the caller has
  // received all the bytes. A caller must not rely on them before the final 0.
  if (crc_ != e.crc32) {
    char msg[64];
    std::snprintf(msg, sizeof msg, " (expected %08x, got %08x)", e.crc32, crc_);
    return fail_here(zip_error(ZipErrorKind::Checksum, "CRC-32 mismatch in '" + e.name + "'" + msg));
  }
  return 0;
}

Result<Archive> Archive::open_file(const std::filesystem::path& path, ArchiveLimits limits) {
  auto src = TRY(open_file_source(path));
  // The path names the archive unless the caller chose a name, and open_source passes that name on
  // to the budget.
  if (limits.name.empty()) limits.name = path.string();
  return open_source(std::move(src), std::move(limits));
}
Result<Archive> Archive::open_memory(std::vector<std::uint8_t> bytes, ArchiveLimits limits) {
  return open_source(memory_source(std::move(bytes)), std::move(limits));
}
Result<Archive> Archive::open_memory(std::string bytes, ArchiveLimits limits) {
  return open_source(memory_source(std::move(bytes)), std::move(limits));
}

Result<Archive> Archive::open_source(std::shared_ptr<const Source> source, ArchiveLimits limits) {
  auto dir = TRY(find_directory(*source));
  std::uint64_t shift = 0;
  auto entries = TRY(read_directory(*source, dir, shift));
  auto data = locate_data(*source, entries);
  // Uses the directory's real start, because the entry offsets have already been shifted to match
  // it.
  TRY(check_disjoint(entries, data, dir.end - dir.size, source->size()));
  // A budget given by the caller is used as it is, so several archives can draw on the same one.
  // Otherwise the archive gets its own, sized from the limits or from the source.
  std::shared_ptr<InflateBudget> budget = std::move(limits.shared_budget);
  if (!budget)
    budget = std::make_shared<InflateBudget>(limits.inflate_budget.value_or(default_inflate_budget(source->size())),
                                             std::move(limits.name));
  return Archive(std::move(source), std::make_shared<const std::vector<Entry>>(std::move(entries)),
                 std::make_shared<const std::vector<std::uint64_t>>(std::move(data)), std::move(budget));
}

std::optional<std::size_t> Archive::find(std::string_view name) const {
  // When names repeat, the first entry in directory order wins.
  for (std::size_t i = 0; i < entries_->size(); ++i)
    if ((*entries_)[i].name == name) return i;
  return std::nullopt;
}

Result<EntryReader> Archive::open(std::size_t index, std::optional<std::uint64_t> limit) const {
  if (index >= entries_->size())
    return fail(zip_error(ZipErrorKind::NotFound, "no entry at index " + std::to_string(index)));
  const Entry& e = (*entries_)[index];
  if (e.is_encrypted())
    return fail(
        zip_error(ZipErrorKind::Encrypted, "'" + e.name + "' is encrypted; encrypted entries are not supported"));
  const std::uint64_t data = (*data_offsets_)[index];
  if (data == kNoData) return fail(malformed("invalid local header for '" + e.name + "'"));
  // locate_data adds up lengths without comparing them to the source, so the data range is checked
  // here, again by subtraction.
  if (data > source_->size() || e.compressed_size > source_->size() - data)
    return fail(malformed("data of '" + e.name + "' runs past the end of the archive"));
  auto decoder = TRY(make_decoder(e, CompressedInput(source_, data, e.compressed_size)));
  // The reader shares ownership of the entry list and the budget, so both remain valid if the
  // Archive goes away first.
  return EntryReader(entries_, index, std::move(decoder), limit, budget_);
}

template <class Buffer>
Result<Buffer> Archive::read_into(std::size_t index, std::optional<std::uint64_t> limit) const {
  auto reader = TRY(open(index, limit));
  Buffer out;
  // The declared size is only a claim until the data has been read, so it reserves 1 MiB at most;
  // an honest larger entry just grows the buffer.
  std::uint64_t cap = std::min<std::uint64_t>(reader.entry().uncompressed_size, kInitialCapacity);
  if (limit) cap = std::min(cap, *limit);
  out.reserve(static_cast<std::size_t>(cap));
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (;;) {
    // An error on any chunk discards everything collected so far, so a caller gets either the
    // complete, checked content or a failure.
    auto n = TRY(reader.read(chunk));
    if (n == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

Result<std::vector<std::uint8_t>> Archive::read(std::size_t index, std::optional<std::uint64_t> limit) const {
  return read_into<std::vector<std::uint8_t>>(index, limit);
}
Result<std::string> Archive::read_string(std::size_t index, std::optional<std::uint64_t> limit) const {
  return read_into<std::string>(index, limit);
}

}  // namespace platform::zip
