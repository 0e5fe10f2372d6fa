// The mod check over a whole set of JARs: every JAR read, every id indexed
// with its providers, every dependency and incompatibility checked against
// the index, and every mod explained in a report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modcheck/records.hpp"
#include "modcheck/verdict.hpp"

namespace modcheck {

// An entry left out of the check, and why ("a link that leads nowhere",
// "a link loop", ...).
struct SkippedEntry {
  std::filesystem::path path;
  std::string reason;
};

// The JARs of `paths` (folders walked, a top-level link to a folder
// followed, none inside), sorted without repeats, checked for the game
// version, loader and side. Never fails: unreadable JARs become reports,
// but a link that cannot be followed to anything (a dangling link, a loop,
// a link through a missing folder) is no mod at all: it is left out, and
// noted in `skipped` when given.
std::vector<ModCheckReport> check_mod_jars(const std::vector<std::filesystem::path>& paths,
                                           std::string_view minecraft_version, LoaderKind loader, CheckSide side,
                                           std::vector<SkippedEntry>* skipped = nullptr);

// Why `path` is a link that cannot be followed to anything; none for any
// other entry (a link that leads to something, or no link).
std::optional<std::string> unfollowable_link(const std::filesystem::path& path);

// True when the file name ends in ".jar", in any letter case.
bool has_jar_extension(const std::filesystem::path& p);

// The JAR paths check_mod_jars works on, in its order.
std::vector<std::filesystem::path> gather_jar_paths(const std::vector<std::filesystem::path>& paths,
                                                    std::vector<SkippedEntry>* skipped = nullptr);

// One report per mod of the given JARs, in path order.
std::vector<ModCheckReport> check_dependencies(const std::vector<std::filesystem::path>& jars,
                                               const ModCheckContext& context);

// "minecraft", "java", "fml", "forge", "neoforge", "fabricloader",
// "fabric-loader", "quilt_loader", "quilt-loader", "mixinextras".
bool is_platform_dependency(std::string_view id);

// The providers of every non-empty id: the mod itself, its provides and its
// nested mods, in mod-list order.
ProviderIndex build_provider_index(const std::vector<ModInfo>& mods);

// Sets status, found and note of every dependency of every mod.
void check_mod_dependencies(std::vector<ModInfo>& mods, const ProviderIndex& index, const ModCheckContext& context);

}  // namespace modcheck
