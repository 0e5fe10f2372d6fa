// The class scan: which compiled classes of a mod JAR refer to the game's
// client, server or intermediary code, or carry a client-only annotation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "modcheck/jar.hpp"
#include "modcheck/records.hpp"

namespace modcheck {

// Class entries tried at most per JAR.
inline constexpr std::uint64_t MAX_SCANNED_CLASSES = 4000;

// Scans the first MAX_SCANNED_CLASSES class entries (class_entry_names) of
// the JAR. A class counts as scanned when it has the magic and its constant
// pool can be walked to the end; only its Utf8 constants are searched. The
// scan stops once the JAR's inflation budget is spent.
ClassScan scan_classes(const JarFile& jar);

// The markers of one class file, or nullopt when it is not scanned (too
// short, no magic, an unknown tag, a constant cut by the end).
struct ClassMarks {
  bool minecraft = false;
  bool client = false;
  bool server = false;
  bool intermediary = false;
  bool only_in = false;
  bool environment = false;
  bool client_constant = false;
};
std::optional<ClassMarks> scan_class_bytes(std::span<const std::uint8_t> bytes);

}  // namespace modcheck
