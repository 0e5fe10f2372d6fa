// Test helper: writes small ZIP archives byte by byte, so tests can make
// entries no ordinary tool writes (lying sizes, encryption flags, XZ and
// Zstandard data, Unix modes, ZIP64 records, bytes in front).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace ziptest {

struct RawEntry {
  std::string name;  // stored bytes of the name
  std::uint16_t method = 0;
  std::string data;     // the compressed bytes as stored
  std::string content;  // the content, for the CRC and the declared size
  std::uint16_t flags = 0;
  std::uint16_t made_by = 3 << 8 | 30;  // Unix
  std::uint32_t unix_mode = 0100644;
  // Overrides of what is declared (otherwise taken from content).
  std::int64_t declared_size = -1;
  std::int64_t declared_crc = -1;
};

inline RawEntry stored(std::string name, std::string content, std::uint32_t mode = 0100644) {
  RawEntry e;
  e.name = std::move(name);
  e.data = content;
  e.content = std::move(content);
  e.unix_mode = mode;
  return e;
}

// Raw deflate (no zlib header) of `content`, with zlib's level, strategy and
// memory level.
inline std::string deflate_raw(const std::string& content, int level = 6, int strategy = Z_DEFAULT_STRATEGY,
                               int mem_level = 8) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, mem_level, strategy);
  std::string out(deflateBound(&z, content.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline RawEntry deflated(std::string name, std::string content) {
  RawEntry e;
  e.name = std::move(name);
  e.method = 8;
  e.data = deflate_raw(content);
  e.content = std::move(content);
  return e;
}

inline void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}
inline void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

// The archive's bytes: `prefix`, local headers and data, central directory,
// (with zip64: ZIP64 fields for every entry and the ZIP64 end records), end.
inline std::string build_zip(const std::vector<RawEntry>& entries, bool zip64 = false, const std::string& prefix = "") {
  std::string out = prefix;
  std::string cd;
  for (const RawEntry& e : entries) {
    std::uint64_t offset = out.size() - prefix.size();
    std::uint32_t crc = e.declared_crc >= 0
                            ? static_cast<std::uint32_t>(e.declared_crc)
                            : static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()),
                                                               static_cast<uInt>(e.content.size())));
    std::uint64_t usize = e.declared_size >= 0 ? static_cast<std::uint64_t>(e.declared_size) : e.content.size();
    std::uint64_t csize = e.data.size();
    bool big = zip64 || usize >= 0xFFFFFFFF;
    std::string extra;
    if (big) {
      put16(extra, 1);
      put16(extra, 24);
      put64(extra, usize);
      put64(extra, csize);
      put64(extra, offset);
    }
    put32(out, 0x04034b50);
    put16(out, big ? 45 : 20);
    put16(out, e.flags);
    put16(out, e.method);
    put32(out, 0);
    put32(out, crc);
    put32(out, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(csize));
    put32(out, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(usize));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;

    put32(cd, 0x02014b50);
    put16(cd, e.made_by);
    put16(cd, big ? 45 : 20);
    put16(cd, e.flags);
    put16(cd, e.method);
    put32(cd, 0);
    put32(cd, crc);
    put32(cd, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(csize));
    put32(cd, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(usize));
    put16(cd, static_cast<std::uint32_t>(e.name.size()));
    put16(cd, static_cast<std::uint32_t>(extra.size()));
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0);
    put32(cd, e.unix_mode << 16);
    put32(cd, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    cd += e.name;
    cd += extra;
  }
  std::uint64_t cd_offset = out.size() - prefix.size();
  out += cd;
  if (zip64) {
    std::uint64_t rec = out.size() - prefix.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, cd.size());
    put64(out, cd_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, rec);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
  put16(out, 0);
  return out;
}

inline std::uint32_t get32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + k])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// The archive of `e` alone, with its central record repeated under each of
// `names` (at most 65535): every entry points at the one body, an archive no
// writer makes.
inline std::string shared_body_zip(const RawEntry& e, const std::vector<std::string>& names) {
  const std::string one = build_zip({e});
  const std::size_t end = one.size() - 22;
  const std::uint32_t cd_offset = get32(one, end + 16);
  const std::string fixed = one.substr(cd_offset, 46);
  std::string out = one.substr(0, cd_offset), cd;
  for (const auto& name : names) {
    std::string record = fixed;
    record[28] = static_cast<char>(name.size() & 0xff);
    record[29] = static_cast<char>(name.size() >> 8);
    cd += record + name;
  }
  out += cd;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(names.size()));
  put16(out, static_cast<std::uint32_t>(names.size()));
  put32(out, static_cast<std::uint32_t>(cd.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

}  // namespace ziptest
