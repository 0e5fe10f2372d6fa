#include "modcheck/class_scan.hpp"

#include <string_view>

namespace modcheck {

namespace {

// Bytes after the tag for the fixed-size constants, with their index slots;
// 0 marks a tag that is not a constant.
struct TagShape {
  std::uint8_t body = 0;
  std::uint8_t slots = 0;
};

constexpr TagShape shape_of(std::uint8_t tag) {
  switch (tag) {
    case 3:
    case 4: return {4, 1};
    case 5:
    case 6: return {8, 2};
    case 7:
    case 8:
    case 16:
    case 19:
    case 20: return {2, 1};
    case 9:
    case 10:
    case 11:
    case 12:
    case 17:
    case 18: return {4, 1};
    case 15: return {3, 1};
    default: return {0, 0};
  }
}

void mark(ClassMarks& m, std::string_view s) {
  if (s == "CLIENT") {
    m.client_constant = true;
    return;
  }
  // Every package marker begins with "net/" or "com/"; most constants hold
  // neither, and one search settles them.
  if (s.find("net/") == std::string_view::npos && s.find("com/") == std::string_view::npos) return;
  auto has = [&](std::string_view needle) { return s.find(needle) != std::string_view::npos; };
  if (has("net/minecraft/") || has("com/mojang/")) m.minecraft = true;
  if (has("net/minecraft/client/") || has("com/mojang/blaze3d/")) m.client = true;
  if (has("net/minecraft/server/")) m.server = true;
  if (has("net/minecraft/class_")) m.intermediary = true;
  if (has("net/minecraftforge/api/distmarker/OnlyIn") || has("net/neoforged/api/distmarker/OnlyIn")) m.only_in = true;
  if (has("net/fabricmc/api/Environment")) m.environment = true;
}

}  // namespace

std::optional<ClassMarks> scan_class_bytes(std::span<const std::uint8_t> b) {
  if (b.size() < 10 || b[0] != 0xCA || b[1] != 0xFE || b[2] != 0xBA || b[3] != 0xBE) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(b[8]) << 8 | b[9];
  ClassMarks marks;
  if (count < 2) return marks;
  // The Utf8 constants are kept as views until the walk has reached its end:
  // a class rejected later contributes nothing.
  std::vector<std::string_view> utf8;
  std::size_t off = 10;
  for (std::size_t index = 1; index < count;) {
    if (off >= b.size()) return std::nullopt;
    const std::uint8_t tag = b[off++];
    if (tag == 1) {
      if (b.size() - off < 2) return std::nullopt;
      const std::size_t len = static_cast<std::size_t>(b[off]) << 8 | b[off + 1];
      off += 2;
      if (b.size() - off < len) return std::nullopt;
      utf8.emplace_back(reinterpret_cast<const char*>(b.data() + off), len);
      off += len;
      index += 1;
      continue;
    }
    const TagShape shape = shape_of(tag);
    if (shape.slots == 0) return std::nullopt;
    // Fixed bodies are skipped unread: one cut by the end is noticed only
    // when another entry follows it.
    off += shape.body;
    index += shape.slots;
  }
  for (std::string_view s : utf8) mark(marks, s);
  return marks;
}

ClassScan scan_classes(const JarFile& jar) {
  ClassScan scan;
  const auto names = class_entry_names(jar.entry_names);
  scan.class_entries = names.size();
  std::uint64_t tried = 0;
  for (const auto& name : names) {
    if (tried++ == MAX_SCANNED_CLASSES) break;
    // A spent budget fails every further read; the JAR is judged unreadable.
    if (jar.archive.budget()->exhausted()) break;
    auto bytes = read_jar_entry(jar, name);
    if (!bytes || !*bytes) continue;
    auto marks = scan_class_bytes(**bytes);
    if (!marks) continue;
    ++scan.scanned;
    scan.minecraft += marks->minecraft;
    scan.client += marks->client;
    scan.server += marks->server;
    scan.intermediary += marks->intermediary;
    scan.only_in_client += marks->only_in && marks->client_constant;
    scan.environment_client += marks->environment && marks->client_constant;
  }
  return scan;
}

}  // namespace modcheck
