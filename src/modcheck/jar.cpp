/*
 * Opens a JAR from bytes in memory and serves its entries by name as raw bytes, UTF-8 text or one
 * manifest attribute. Opening builds a sorted index that each lookup searches, and every read goes
 * through one routine that limits the entry size and turns ZIP errors into InvalidJar. Nested JARs
 * are read through the same path and handed to a visitor, which can open them with the outer
 * budget so that the inflation of the whole nest is counted together. The remaining helpers work
 * on names, versions and error values and need no open JAR.
 */
#include "modcheck/jar.hpp"

#include <algorithm>
#include <unordered_set>

#include "platform/json/decoder.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/zip/zip_error.hpp"

namespace modcheck {

namespace zip = platform::zip;
namespace text = platform::text;

namespace {

// The most a whole-entry read allocates before any byte has been produced.
constexpr std::uint64_t kInitialBuffer = 1 << 20;

ModReadError invalid_jar(std::string message) { return ModReadError{InvalidJar{std::move(message)}}; }

// Binary search through `by_name`, whose values are indices into `entry_names`. For names {b, a,
// b} the index is {1, 0, 2}, so a search for "b" lands on entry 0, the first of the duplicates.
std::optional<std::size_t> find_entry(const JarFile& jar, std::string_view name) {
  auto it = std::lower_bound(jar.by_name.begin(), jar.by_name.end(), name,
                             [&](std::size_t i, std::string_view n) { return jar.entry_names[i] < n; });
  if (it == jar.by_name.end() || jar.entry_names[*it] != name) return std::nullopt;
  return *it;
}

// The reader's own text of a failure while producing bytes, without the
// "cannot decompress" context it may already carry.
std::string decompress_detail(const platform::Error& e, std::string_view name) {
  if (e.cause() && e.message() == "cannot decompress '" + std::string(name) + "'")
    return platform::error_string(*e.cause());
  return platform::error_string(e);
}

// Reads the whole entry into Buffer. The buffer starts at the declared size
// plus one byte, so an honest entry needs no second allocation, but at no
// more than kInitialBuffer: a header declaring the cap for a few bytes of
// data would otherwise cost a cap-sized buffer for each such entry. It grows
// by doubling but never past MAX_ENTRY_BYTES + 1: the reader fails one byte
// past the cap, so a lying header cannot force a larger buffer.
template <class Buffer>
ReadResult<std::optional<Buffer>> read_entry_as(const JarFile& jar, std::string_view name) {
  // An absent entry is a success holding an empty optional, so callers can tell "not there" from
  // "there but unreadable".
  auto index = find_entry(jar, name);
  if (!index) return std::optional<Buffer>();
  auto reader = jar.archive.open(*index, MAX_ENTRY_BYTES);
  if (!reader)
    return std::unexpected(
        invalid_jar("cannot read '" + std::string(name) + "': " + platform::error_string(reader.error())));
  const std::uint64_t cap = MAX_ENTRY_BYTES + 1;
  // The spare byte lets the read that reports the end happen without growing. An entry of 100
  // bytes gets a buffer of 101: after 100 bytes one is free, the next read returns 0 and the loop
  // ends.
  std::uint64_t declared = std::min<std::uint64_t>(reader->entry().uncompressed_size, kInitialBuffer);
  Buffer out;
  out.resize(static_cast<std::size_t>(declared + 1));
  std::size_t filled = 0;
  for (;;) {
    // Growing comes before the read because a result of 0 means the end, so the span must have
    // room. An entry declared at 5000000 bytes starts with 1048577, then grows to 2097154, 4194308
    // and 8388616; further doubling would stop at 67108865.
    if (filled == out.size()) {
      std::uint64_t grown = std::min<std::uint64_t>(std::max<std::uint64_t>(out.size() * 2, 65536), cap);
      out.resize(static_cast<std::size_t>(grown));
    }
    auto n = reader->read(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()) + filled, out.size() - filled));
    if (!n) {
      // Going over the cap is a limit of this check and not damage to the data, so it gets a
      // message of its own.
      const auto* kind = zip::zip_error_kind(n.error());
      if (kind && *kind == zip::ZipErrorKind::TooLarge)
        return std::unexpected(invalid_jar("'" + std::string(name) + "' exceeds the " +
                                           std::to_string(MAX_ENTRY_BYTES) + "-byte entry limit"));
      return std::unexpected(
          invalid_jar("cannot decompress '" + std::string(name) + "': " + decompress_detail(n.error(), name)));
    }
    if (*n == 0) break;
    filled += *n;
  }
  // Cuts off the unused tail; without this the caller would see extra zero bytes after the
  // content.
  out.resize(filled);
  return std::optional<Buffer>(std::move(out));
}

bool starts_with_space(std::string_view line) { return !line.empty() && line.front() == ' '; }

}  // namespace

ReadResult<JarFile> open_mod_jar(Bytes bytes, std::filesystem::path path, std::shared_ptr<zip::InflateBudget> budget) {
  if (bytes.empty()) return std::unexpected(invalid_jar("file is empty"));
  zip::ArchiveLimits limits;
  // The size has to be taken here, before `bytes` is moved into the archive below. The same goes
  // for the name, copied from `path` before that is moved into the JarFile.
  limits.inflate_budget = zip::default_inflate_budget(bytes.size(), MIN_JAR_INFLATE_BYTES);
  limits.name = path.string();
  limits.shared_budget = std::move(budget);
  auto archive = zip::Archive::open_memory(std::move(bytes), std::move(limits));
  if (!archive) return std::unexpected(invalid_jar(platform::error_string(archive.error())));
  JarFile jar{std::move(path), std::move(*archive), {}, {}};
  // Names are copied in the archive's own order because find_entry's result is passed straight to
  // archive.open: position i must mean the same entry in both.
  jar.entry_names.reserve(jar.archive.size());
  for (const auto& e : jar.archive.entries()) jar.entry_names.push_back(e.name);
  jar.by_name.resize(jar.entry_names.size());
  for (std::size_t i = 0; i < jar.by_name.size(); ++i) jar.by_name[i] = i;
  // Stability matters: it keeps the lower index first among equal names, which find_entry relies
  // on to pick the first duplicate.
  std::stable_sort(jar.by_name.begin(), jar.by_name.end(),
                   [&](std::size_t a, std::size_t b) { return jar.entry_names[a] < jar.entry_names[b]; });
  return jar;
}

// Worth asking after a round of reads, because find_nested_jars just stops when the budget is
// spent and reports nothing itself.
std::optional<ModReadError> jar_budget_error(const JarFile& jar) {
  const auto& budget = jar.archive.budget();
  if (!budget->exhausted()) return std::nullopt;
  return invalid_jar(platform::error_string(budget->error()));
}

ReadResult<std::optional<Bytes>> read_jar_entry(const JarFile& jar, std::string_view name) {
  return read_entry_as<Bytes>(jar, name);
}

ReadResult<std::optional<std::string>> read_jar_text(const JarFile& jar, std::string_view name) {
  auto bytes = read_entry_as<std::string>(jar, name);
  if (!bytes || !*bytes) return bytes;
  std::string& s = **bytes;
  // The mark is itself valid UTF-8, so the check below would let it through to the parsers; it is
  // removed first.
  if (s.starts_with("\xEF\xBB\xBF")) s.erase(0, 3);
  if (!text::is_valid_utf8(s))
    return std::unexpected(metadata_error(name, "not valid UTF-8: " + text::utf8_error_description(s)));
  return bytes;
}

std::optional<std::string> read_jar_manifest(const JarFile& jar, std::string_view attribute) {
  auto manifest = read_jar_text(jar, "META-INF/MANIFEST.MF");
  if (!manifest || !*manifest) return std::nullopt;
  // The lines are views into the text held by `manifest`, which must stay alive and unchanged
  // until the value has been built. A text that ends in a newline yields one last empty line,
  // which has no colon and is passed over.
  std::string_view all = **manifest;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t nl = all.find('\n', start);
    std::string_view line = all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (!text::iequals_ascii(text::trim(lines[i].substr(0, colon)), attribute)) continue;
    std::string value(text::trim(lines[i].substr(colon + 1)));
    // Only the one space that marks a continuation is removed from the front, since further spaces
    // belong to the value. "Implementation-Version: 1.2" followed by the line " .3" gives "1.2.3".
    // The first line that does not start with a space ends the value.
    for (std::size_t j = i + 1; j < lines.size() && starts_with_space(lines[j]); ++j)
      value += text::trim_end(lines[j].substr(1));
    return value;
  }
  return std::nullopt;
}

// Empty and "." parts are skipped, so "mods/a.jar/" and "mods/a.jar/." both give "a.jar". For
// "mods/.." or "/" the last part names no file, and the whole path is shown.
std::string jar_display_name(const std::filesystem::path& path) {
  std::filesystem::path last;
  for (const auto& part : path)
    if (!part.empty() && part != ".") last = part;
  const std::string& name = last.native();
  bool normal = !name.empty() && name != ".." && !last.has_root_directory() && !last.has_root_name();
  return text::to_valid_utf8(normal ? name : path.native());
}

// Only a version that is exactly the placeholder is looked up. "1.0-${file.jarVersion}" falls
// through to the last test and becomes "unknown".
std::string resolve_version_placeholder(std::string_view declared,
                                        const std::optional<std::string>& implementation_version,
                                        std::vector<std::string>& warnings) {
  if (declared == "${file.jarVersion}") {
    if (implementation_version) {
      std::string_view v = text::trim(*implementation_version);
      // A manifest value that is blank or still holds "${" was never filled in, so it is handled
      // like a missing one.
      if (!v.empty() && v.find("${") == std::string_view::npos) return std::string(v);
    }
    warnings.emplace_back(
        "Version is ${file.jarVersion} but META-INF/MANIFEST.MF has no Implementation-Version (typical for dev "
        "builds)");
    return "unknown";
  }
  if (declared.empty()) {
    warnings.emplace_back("No version declared in metadata");
    return "unknown";
  }
  if (declared.find("${") != std::string_view::npos) {
    warnings.push_back("Version '" + std::string(declared) + "' contains an unresolved placeholder");
    return "unknown";
  }
  return std::string(declared);
}

ModReadError metadata_error(std::string_view file, std::string_view message) {
  return ModReadError{InvalidMetadata{std::string(file), std::string(message)}};
}

ModReadError json_metadata_error(std::string_view file, const platform::Error& json_error) {
  if (const auto* info = json_error.find_detail<platform::json::ErrorInfo>()) {
    std::string message = info->description;
    if (info->line != 0)
      message += " at line " + std::to_string(info->line) + " column " + std::to_string(info->column);
    return metadata_error(file, message);
  }
  return metadata_error(file, platform::error_string(json_error));
}

// Leaving out "META-INF/" also leaves out the per-version classes that a multi-release JAR keeps
// below "META-INF/versions/".
std::vector<std::string> class_entry_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    if (n.ends_with(".class") && !n.starts_with("META-INF/")) out.push_back(n);
  return out;
}

std::vector<std::string> nested_jar_entries(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    if (n.starts_with("META-INF/jarjar/") && n.ends_with(".jar")) out.push_back(n);
  return out;
}

void find_nested_jars(const JarFile& jar, const std::vector<std::string>& declared,
                      const std::function<void(const std::string& name, Bytes bytes)>& visit) {
  std::vector<std::string> candidates = nested_jar_entries(jar.entry_names);
  if (candidates.size() > MAX_NESTED_JARS) candidates.resize(MAX_NESTED_JARS);
  std::unordered_set<std::string> taken(candidates.begin(), candidates.end());
  // Declared paths fill the room the jarjar entries leave: with 250 of those, only the first 6 new
  // declared paths are taken. `taken` keeps a path that is both packed and declared from being
  // visited twice.
  for (const auto& d : declared) {
    if (candidates.size() == MAX_NESTED_JARS) break;
    if (taken.insert(d).second) candidates.push_back(d);
  }
  for (const auto& name : candidates) {
    // Tested before each candidate because the previous visit may have spent the budget too, when
    // it opened its JAR with the shared one.
    if (jar.archive.budget()->exhausted()) break;
    auto bytes = read_jar_entry(jar, name);
    if (!bytes || !*bytes) continue;
    Bytes owned = std::move(**bytes);
    bytes = std::optional<Bytes>();
    visit(name, std::move(owned));
  }
}

}  // namespace modcheck
