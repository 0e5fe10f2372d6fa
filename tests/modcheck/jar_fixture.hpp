// Test helper: mod JARs made in memory or in a folder, and class files built
// constant by constant. Usable from any test folder (link dep::zlib).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/zip/tool_runner.hpp"
#include "platform/zip/zip_builder.hpp"

namespace modtest {

// A class file: magic, version 61, the constant pool as added, and a minimal
// tail. `count` overrides the declared constant-pool count.
class ClassBuilder {
 public:
  ClassBuilder& utf8(std::string_view s) {
    pool_ += '\x01';
    put_be16(pool_, static_cast<std::uint16_t>(s.size()));
    pool_ += s;
    slots_ += 1;
    return *this;
  }
  // Any constant by tag with its raw body and index slots (a Long takes 2).
  ClassBuilder& constant(std::uint8_t tag, std::string body, int slots = 1) {
    pool_ += static_cast<char>(tag);
    pool_ += body;
    slots_ += slots;
    return *this;
  }
  ClassBuilder& class_ref(std::uint16_t utf8_index) {
    std::string b;
    put_be16(b, utf8_index);
    return constant(7, b);
  }
  ClassBuilder& long_constant(std::uint64_t v) {
    std::string b;
    for (int i = 7; i >= 0; --i) b += static_cast<char>((v >> (i * 8)) & 0xff);
    return constant(5, b, 2);
  }
  ClassBuilder& count(std::uint16_t c) {
    count_ = c;
    return *this;
  }
  // Bytes appended raw to the pool (to cut or damage it).
  ClassBuilder& raw(std::string bytes) {
    pool_ += bytes;
    return *this;
  }
  std::string bytes() const {
    std::string out = "\xCA\xFE\xBA\xBE";
    put_be16(out, 0);
    put_be16(out, 61);
    put_be16(out, count_ >= 0 ? static_cast<std::uint16_t>(count_) : static_cast<std::uint16_t>(slots_ + 1));
    out += pool_;
    return out;
  }

 private:
  static void put_be16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xff);
  }
  std::string pool_;
  int slots_ = 0;
  int count_ = -1;
};

// A class whose Utf8 constants are exactly these strings.
inline std::string class_with(std::initializer_list<std::string_view> strings) {
  ClassBuilder b;
  for (auto s : strings) b.utf8(s);
  return b.bytes();
}

// One entry of a fixture JAR: deflated unless `stored` is set.
struct JarEntry {
  std::string name;
  std::string content;
  bool stored = false;
};

inline std::string jar_bytes(const std::vector<JarEntry>& entries) {
  std::vector<ziptest::RawEntry> raw;
  raw.reserve(entries.size());
  for (const auto& e : entries)
    raw.push_back(e.stored ? ziptest::stored(e.name, e.content) : ziptest::deflated(e.name, e.content));
  return ziptest::build_zip(raw);
}

inline std::vector<std::uint8_t> as_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Writes a fixture JAR (creating folders) and returns its path.
inline std::filesystem::path write_jar(const std::filesystem::path& path, const std::vector<JarEntry>& entries) {
  ziptest::write_file(path, jar_bytes(entries));
  return path;
}

}  // namespace modtest
