/*
 * Reads mod JARs into ModInfo records and judges each declared dependency against what the whole
 * set provides. check_mod_jars turns the given paths into a sorted list of JARs, and
 * check_dependencies takes it from there: read every JAR, index the providers, write a status into
 * each dependency, then build the reports. The index has to be complete before the first check,
 * because a mod may depend on one read after it. A JAR that cannot be read does not stop the run;
 * it stays in the list as a record carrying its error.
 */
#include "modcheck/dependency.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "modcheck/jar.hpp"
#include "modcheck/selection.hpp"
#include "modcheck/version.hpp"
#include "platform/fs/walk.hpp"
#include "platform/text/case.hpp"
#include "platform/text/join.hpp"

namespace modcheck {

namespace fs = std::filesystem;

// ASCII case is ignored, so "Mod.JAR" counts. Only the last extension is compared, so
// "mod.jar.disabled" does not.
bool has_jar_extension(const fs::path& p) { return platform::text::iequals_ascii(p.extension().native(), ".jar"); }

namespace {

// The whole file, or the text of why it cannot be read. Only a regular file
// is read (a FIFO or a device, directly or through a link, could hold the
// read up or never end), and none larger than MAX_JAR_FILE_BYTES.
std::expected<Bytes, std::string> read_whole_file(const fs::path& path) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO without a writer; it is cleared again
  // once the file is known to be regular. O_NOCTTY keeps a terminal from becoming the controlling
  // one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::generic_category().message(errno));
  struct stat st {};
  // Asked of the open descriptor, not the path, so the file tested is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::generic_category().message(EISDIR));
    return std::unexpected(std::string("not a regular file"));
  }
  auto too_large = [] { return "larger than the " + std::to_string(MAX_JAR_FILE_BYTES) + "-byte limit"; };
  // Refuses by the reported size before any memory is taken; the later checks cover a file that
  // grows while it is read.
  if (static_cast<std::uint64_t>(st.st_size) > MAX_JAR_FILE_BYTES) {
    ::close(fd);
    return std::unexpected(too_large());
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Bytes out;
  std::size_t filled = 0;
  for (;;) {
    // The first pass allocates the reported size plus one, at least 65536 bytes. For a 100000-byte
    // file that is 100001: one read can fill 100000, and the next finds the end in the spare byte
    // without growing the buffer. A file that outgrows its reported size doubles the buffer until
    // the limit is passed.
    if (filled == out.size()) {
      if (out.size() > MAX_JAR_FILE_BYTES) {
        ::close(fd);
        return std::unexpected(too_large());
      }
      out.resize(std::max<std::size_t>(out.size() * 2,
                                       std::max<std::size_t>(65536, static_cast<std::size_t>(st.st_size) + 1)));
    }
    ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before the close, which may overwrite errno.
      std::string message = std::generic_category().message(errno);
      ::close(fd);
      return std::unexpected(std::move(message));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The buffer can be larger than the limit, so a file that grew may end inside it and still be
  // too large.
  if (filled > MAX_JAR_FILE_BYTES) return std::unexpected(too_large());
  out.resize(filled);
  return out;
}

// Stands in for a JAR that gave no mods, so that it still gets a report.
ModInfo placeholder(const fs::path& path, std::string error) {
  ModInfo m = new_mod_info(path);
  m.errors.push_back(std::move(error));
  return m;
}

// I/O and archive errors are put down to the JAR; every other kind counts as a metadata error.
std::string read_error_text(const ModReadError& e) {
  const bool jar = std::holds_alternative<IoError>(e.kind) || std::holds_alternative<InvalidJar>(e.kind);
  return (jar ? "INVALID_JAR: " : "INVALID_METADATA: ") + e.display();
}

// Appends at least one record per JAR: a placeholder on failure, otherwise one for each mod found
// in it.
void read_jar_mods(const fs::path& path, LoaderKind loader, std::vector<ModInfo>& mods) {
  auto bytes = read_whole_file(path);
  if (!bytes) {
    mods.push_back(placeholder(path, read_error_text(ModReadError{IoError{bytes.error()}})));
    return;
  }
  auto jar = open_mod_jar(std::move(*bytes), path);
  if (!jar) {
    mods.push_back(placeholder(path, read_error_text(jar.error())));
    return;
  }
  auto found = detect_mod_side(*jar, loader);
  if (!found) {
    mods.push_back(placeholder(path, read_error_text(found.error())));
  } else if (found->empty()) {
    mods.push_back(placeholder(path, ModReadError{NoMetadata{}}.display()));
  } else {
    for (auto& m : *found) mods.push_back(std::move(m));
  }
}

// A requirement as the declaring mod's own language reads it: a Maven range
// for Forge and NeoForge; otherwise its list of predicates, any one holding
// (every one for Quilt's "all"), where the members that do not parse are left
// out and the others still decide. `error` is set, and every version
// accepted, when nothing of it parses.
struct DeclaredRequirement {
  VersionRequirement requirement;
  std::optional<std::string> error;
};

// Forge and NeoForge mods take the Maven road even if a predicate list is present. For the others
// an empty list falls back to reading the requirement text as a single predicate.
DeclaredRequirement parse_declared(const ModInfo& mod, const ModDependency& d) {
  const bool maven = mod.loader == LoaderKind::Forge || mod.loader == LoaderKind::NeoForge;
  if (!maven && !d.predicates.empty()) {
    PredicateList list = parse_predicate_list(d.predicates, d.every_predicate);
    if (!list.usable) return {any_version(d.requirement), std::move(list.errors.front())};
    list.requirement.text = d.requirement;
    return {std::move(list.requirement), std::nullopt};
  }
  auto parsed = maven ? parse_maven_range(d.requirement) : parse_version_predicate(d.requirement);
  if (!parsed) return {any_version(d.requirement), std::move(parsed.error())};
  return {std::move(*parsed), std::nullopt};
}

// The first test that applies decides: side, platform id, presence, readable range, then the
// versions. With a dedicated server selected, a client-only dependency is NotApplicable even if
// its mod is missing.
void check_dependency(const ModInfo& mod, ModDependency& d, const ProviderIndex& index, const ModCheckContext& ctx) {
  const bool server = ctx.side == CheckSide::DedicatedServer;
  if (d.side == (server ? ModSide::ClientOnly : ModSide::ServerOnly)) {
    d.status = DependencyStatus::NotApplicable;
    d.note = server ? "declared with side = CLIENT, so it is not needed when checking for Dedicated Server"
                    : "declared with side = SERVER, so it is not needed when checking for Client";
    return;
  }
  // Without this, these ids would go to the index lookup and come out Missing whenever no JAR
  // provides them. No version is compared here.
  if (is_platform_dependency(d.mod_id)) {
    d.status = DependencyStatus::NotApplicable;
    if (d.mod_id == "java")
      d.note = "provided by the Java runtime";
    else if (d.mod_id == "minecraft")
      d.note = "checked against the selected Minecraft version " + ctx.minecraft_version;
    else
      d.note = "provided by the mod loader";
    return;
  }
  auto it = index.find(d.mod_id);
  if (it == index.end()) {
    d.status = DependencyStatus::Missing;
    return;
  }
  const auto& providers = it->second;
  auto [req, error] = parse_declared(mod, d);
  if (error) {
    // The mod is present but its range is unreadable, so presence alone satisfies it and the note
    // says what was not verified.
    d.status = DependencyStatus::Satisfied;
    d.found = providers.front().version;
    d.note = "version range could not be parsed (" + *error + "); installed version not verified";
    return;
  }
  // Providers are tried in index order and one fitting version is enough: with 1.0 and 2.0
  // installed, a range that accepts only 2.0 fails on the first and is satisfied by the second. An
  // unknown version ends the search as Satisfied.
  for (const auto& p : providers) {
    if (p.version == "unknown") {
      d.status = DependencyStatus::Satisfied;
      d.found = "unknown";
      d.note = "installed from " + p.source + " but its version is unknown, so the range " + d.requirement +
               " could not be verified";
      return;
    }
    if (version_req_matches(req, split_version(p.version))) {
      d.status = DependencyStatus::Satisfied;
      d.found = p.version;
      d.note = "provided by " + p.source;
      if (!req.notes.empty()) *d.note += " (" + platform::text::join(req.notes, "; ") + ")";
      return;
    }
  }
  // Reached only when every provider has a known version outside the range; the last one is named.
  d.status = DependencyStatus::Mismatch;
  d.found = providers.back().version;
  d.note = "found in " + providers.back().source + ", but " + d.requirement + " is required";
}

// The statuses read the other way round here: Satisfied means no conflict, Mismatch means the
// unwanted mod is installed.
void check_incompatibility(const ModInfo& mod, ModDependency& d, const ProviderIndex& index) {
  if (is_platform_dependency(d.mod_id)) {
    d.status = DependencyStatus::NotApplicable;
    return;
  }
  auto it = index.find(d.mod_id);
  if (it == index.end()) {
    d.status = DependencyStatus::Satisfied;
    d.note = "not installed";
    return;
  }
  // The parse error is not needed: an unreadable range accepts every version, so any installed
  // provider then counts as a conflict.
  const VersionRequirement req = parse_declared(mod, d).requirement;
  for (const auto& p : it->second) {
    // An unknown version counts as conflicting, where check_dependency lets it satisfy.
    if (p.version == "unknown" || version_req_matches(req, split_version(p.version))) {
      d.status = DependencyStatus::Mismatch;
      d.found = p.version;
      d.note = "conflicting mod installed from " + p.source;
      return;
    }
  }
  d.status = DependencyStatus::Satisfied;
  d.found = it->second.front().version;
  d.note = "installed version is outside the conflicting range";
}

}  // namespace

// Ids are compared exactly, case included.
bool is_platform_dependency(std::string_view id) {
  for (std::string_view p : {"minecraft", "java", "fml", "forge", "neoforge", "fabricloader", "fabric-loader",
                             "quilt_loader", "quilt-loader", "mixinextras"})
    if (id == p) return true;
  return false;
}

// Gives a reason only for a symbolic link whose target cannot be reached. A path that does not
// exist at all gives nullopt, so a missing "x.jar" stays in the list and is reported later as
// unreadable.
std::optional<std::string> unfollowable_link(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  if (::stat(path.c_str(), &st) == 0) return std::nullopt;
  // Saved at once, before later calls can change it.
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return std::string("a link that leads nowhere");
  if (err == ELOOP) return std::string("a link loop");
  return "a link that cannot be followed (" + std::string(std::strerror(err)) + ")";
}

std::vector<fs::path> gather_jar_paths(const std::vector<fs::path>& paths, std::vector<SkippedEntry>* skipped) {
  std::vector<fs::path> out;
  // A link that leads to nothing is no mod, whichever road names it.
  const auto keep = [&](fs::path p) {
    if (auto why = unfollowable_link(p)) {
      if (skipped) skipped->push_back({std::move(p), std::move(*why)});
      return;
    }
    out.push_back(std::move(p));
  };
  for (const auto& p : paths) {
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as no folder and
    // is then judged by its extension.
    if (fs::is_directory(p, ec)) {
      // The folder as given (a link to it followed); below it, the one walk:
      // links listed, never entered, mount points neither.
      auto below = platform::fs::paths_below(p, [](const platform::fs::DirEntry& e) {
        return e.kind != platform::fs::EntryKind::mount && has_jar_extension(fs::path(e.name));
      });
      for (auto& b : below) keep(std::move(b));
    } else if (has_jar_extension(p)) {
      keep(p);
    }
  }
  // unique removes only neighbours, hence the sort. A JAR named directly and found again in its
  // folder under the same path is kept once. Paths are compared as written, not by the file they
  // lead to. The order also fixes that of the providers and reports.
  std::stable_sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (skipped) {
    std::stable_sort(skipped->begin(), skipped->end(),
                     [](const SkippedEntry& a, const SkippedEntry& b) { return a.path < b.path; });
    skipped->erase(std::unique(skipped->begin(), skipped->end(),
                               [](const SkippedEntry& a, const SkippedEntry& b) { return a.path == b.path; }),
                   skipped->end());
  }
  return out;
}

// One id can have several providers, listed in the order of `mods`. An entry is created only
// together with a provider, so a list found in the index is never empty, which the checks rely on.
ProviderIndex build_provider_index(const std::vector<ModInfo>& mods) {
  ProviderIndex index;
  for (const ModInfo& m : mods) {
    // A record without an id adds nothing, its nested mods included.
    if (m.id.empty()) continue;
    index[m.id].push_back({m.version, m.file_name, false});
    // An id from `provides` takes the version of the mod declaring it: if "a" 2.0 provides "b",
    // then "b" is found as 2.0. Nested mods keep their own version.
    for (const auto& p : m.provides) index[p].push_back({m.version, m.file_name, true});
    for (const auto& n : m.nested) index[n.id].push_back({n.version, m.file_name + " -> " + n.path, true});
  }
  return index;
}

// Writes status, found version and note into the records themselves; the index is only read.
void check_mod_dependencies(std::vector<ModInfo>& mods, const ProviderIndex& index, const ModCheckContext& context) {
  for (ModInfo& m : mods) {
    for (auto& d : m.required) check_dependency(m, d, index, context);
    for (auto& d : m.optional) check_dependency(m, d, index, context);
    for (auto& d : m.incompatible) check_incompatibility(m, d, index);
  }
}

std::vector<ModCheckReport> check_dependencies(const std::vector<fs::path>& jars, const ModCheckContext& context) {
  std::vector<ModInfo> mods;
  for (const auto& path : jars) read_jar_mods(path, context.loader, mods);
  const ProviderIndex index = build_provider_index(mods);
  check_mod_dependencies(mods, index, context);
  std::vector<ModCheckReport> reports;
  reports.reserve(mods.size());
  // Each record is moved into its report, so `mods` must not be read after this. Reports follow
  // the order of the records, and a JAR holding several mods gets several.
  for (ModInfo& m : mods) reports.push_back(explain_mod_verdict(std::move(m), context, index));
  return reports;
}

// `skipped` may be null; links that cannot be followed are then left out without a trace.
std::vector<ModCheckReport> check_mod_jars(const std::vector<fs::path>& paths, std::string_view minecraft_version,
                                           LoaderKind loader, CheckSide side, std::vector<SkippedEntry>* skipped) {
  return check_dependencies(gather_jar_paths(paths, skipped),
                            ModCheckContext{std::string(minecraft_version), side, loader});
}

}  // namespace modcheck
