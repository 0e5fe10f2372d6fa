/*
 * Turns the list of known files into one block of bytes and back, and reads or writes it as a
 * file. The block holds a mark, the program version, a count, the entries and a SHA-256 over all
 * of that. The encoder and Reader pass through the fields in the same order, so a change to one
 * needs the same change in the other. Decoding gives the whole list or an empty one, never a part
 * of it.
 */
#include "corvane/net/known_good_record.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "platform/crypto/digest.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/dir_handle.hpp"

namespace corvane::net {

namespace {

using platform::crypto::DigestAlgorithm;

// Marks the layout below; a new layout takes a new mark.
constexpr std::string_view kMark = "known-good-files 1\n";
constexpr std::size_t kCheckBytes = 32;  // SHA-256 of everything before it
constexpr std::size_t kMaxText = 4096;   // a path, a digest or the program version

// Low byte first whatever the machine's own order: 258 is written as 02 01 and six zero bytes.
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_text(std::string& out, std::string_view text) {
  put_u64(out, text.size());
  out.append(text);
}

void put_time(std::string& out, const timespec& t) {
  put_u64(out, static_cast<std::uint64_t>(t.tv_sec));
  put_u64(out, static_cast<std::uint64_t>(t.tv_nsec));
}

// Reads the record's fields in order; any read past the end, or a field out
// of its range, spoils the whole record.
struct Reader {
  std::string_view in;
  bool ok = true;

  std::uint64_t u64() {
    // Once `ok` is false it stays false and later reads give zero or empty text, so a caller can
    // read several fields and test once.
    if (!ok || in.size() < 8) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(8);
    return v;
  }
  std::string_view text() {
    const std::uint64_t n = u64();
    // The length is checked against what is left before anything is cut. The result is a view into
    // the input, so it must be copied to outlive it.
    if (!ok || n > kMaxText || n > in.size()) {
      ok = false;
      return {};
    }
    std::string_view t = in.substr(0, n);
    in.remove_prefix(n);
    return t;
  }
  timespec time() {
    timespec t{};
    t.tv_sec = static_cast<time_t>(u64());
    const std::uint64_t ns = u64();
    if (ns >= 1000000000u) ok = false;
    t.tv_nsec = static_cast<long>(ns);
    return t;
  }
};

}  // namespace

std::filesystem::path known_good_record(const std::filesystem::path& folder, const std::filesystem::path& game_dir) {
  // The digest gives a name of fixed length without slashes. It is taken from the path as spelled,
  // so another spelling of the same folder leads to another record.
  return folder / platform::crypto::digest_hex(DigestAlgorithm::Sha256, game_dir.native());
}

std::string encode_known_good(std::string_view program, const std::vector<KnownFile>& files) {
  std::string out(kMark);
  put_text(out, program);
  std::size_t count = 0;
  // Built apart because the count stands before the entries and is known only after some may have
  // been skipped.
  std::string body;
  for (const KnownFile& f : files) {
    if (count == kKnownGoodMaxFiles) break;
    // Reader refuses longer texts and would then drop the whole record, so only this one file is
    // left out.
    if (f.path.size() > kMaxText || f.sha1.size() > kMaxText) continue;
    if (out.size() + body.size() + 64 + f.path.size() + f.sha1.size() + kCheckBytes > kKnownGoodMaxBytes) break;
    put_text(body, f.path);
    put_text(body, f.sha1);
    put_u64(body, f.identity.device);
    put_u64(body, f.identity.inode);
    put_u64(body, static_cast<std::uint64_t>(f.identity.size));
    put_time(body, platform::fs::timespec_of(f.identity.modified_ns));
    put_time(body, platform::fs::timespec_of(f.identity.changed_ns));
    ++count;
  }
  put_u64(out, count);
  out += body;
  platform::crypto::Digest check(DigestAlgorithm::Sha256);
  check.update(out);
  const auto sum = check.finish();
  out.append(reinterpret_cast<const char*>(sum.data()), sum.size());
  return out;
}

std::vector<KnownFile> decode_known_good(std::string_view program, std::string_view bytes) {
  // The lower bound also keeps the subtraction of kCheckBytes below from wrapping around.
  if (bytes.size() > kKnownGoodMaxBytes || bytes.size() < kMark.size() + kCheckBytes || !bytes.starts_with(kMark))
    return {};
  const std::string_view content = bytes.substr(0, bytes.size() - kCheckBytes);
  platform::crypto::Digest check(DigestAlgorithm::Sha256);
  check.update(content);
  const auto sum = check.finish();
  if (sum.size() != kCheckBytes || std::memcmp(sum.data(), bytes.data() + content.size(), kCheckBytes) != 0) return {};
  Reader r{content.substr(kMark.size())};
  // A record written under a different program text is dropped whole, even when its checksum fits.
  if (r.text() != program || !r.ok) return {};
  const std::uint64_t count = r.u64();
  // Checked before the reserve, so that a wild count cannot ask for a huge amount of memory.
  if (!r.ok || count > kKnownGoodMaxFiles) return {};
  std::vector<KnownFile> files;
  files.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    KnownFile f;
    f.path = r.text();
    f.sha1 = r.text();
    // Passing through the platform's own type gives the number the width it has in a stat result;
    // the inode and the size below are treated alike.
    f.identity.device = static_cast<std::uint64_t>(static_cast<dev_t>(r.u64()));
    f.identity.inode = static_cast<std::uint64_t>(static_cast<ino_t>(r.u64()));
    f.identity.size = static_cast<std::int64_t>(static_cast<off_t>(r.u64()));
    f.identity.modified_ns = platform::fs::nanoseconds_of(r.time());
    f.identity.changed_ns = platform::fs::nanoseconds_of(r.time());
    if (!r.ok || f.path.empty() || f.sha1.empty()) return {};
    files.push_back(std::move(f));
  }
  // Bytes left over mean that the count and the entries do not agree.
  if (!r.in.empty()) return {};
  return files;
}

std::vector<KnownFile> read_known_good(const std::filesystem::path& path, std::string_view program) {
  struct stat st {};
  // Looked at before reading, so that an oversized file or something other than a regular file is
  // not loaded. The test for a negative size comes before the cast, which would make it a huge
  // number.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > kKnownGoodMaxBytes)
    return {};
  auto bytes = platform::fs::read_whole_file(path);
  if (!bytes) return {};
  return decode_known_good(program, *bytes);
}

platform::Result<void> write_known_good(const std::filesystem::path& path, std::string_view program,
                                        const std::vector<KnownFile>& files) {
  // Put in place the one way, without a flush to disk: a record cut short by
  // a crash does not decode and only costs the hashing it would have spared.
  auto file = platform::fs::NewFile::replace(path);
  if (!file) return std::unexpected(std::move(file).error());
  // A failed write returns its error here, and commit is not reached.
  if (auto wrote = file->write(encode_known_good(program, files)); !wrote) return wrote;
  return file->commit();
}

}  // namespace corvane::net
