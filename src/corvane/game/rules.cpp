/*
 * Decides which parts of a version document apply to a given platform. Library rules and JVM rules
 * are folded in document order into one verdict, while natives classifiers are either built from a
 * library's table or read out of its coordinate. is_native_coordinate and native_arch_excluded
 * share natives_part, so both agree on what counts as a natives classifier. The functions keep no
 * state between calls.
 */
#include "corvane/game/rules.hpp"

#include <algorithm>

#include "platform/text/replace.hpp"

namespace corvane::game {
namespace {

// The classifier part of a coordinate when it is a natives classifier.
std::optional<std::string_view> natives_part(std::string_view name) {
  // "org.lwjgl:lwjgl:3.3.1:natives-linux" splits into four parts and yields "natives-linux". The
  // result is a view into `name`, so it must not outlive that text.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t colon = name.find(':', start);
    parts.push_back(name.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 4) return std::nullopt;
  std::string_view classifier = parts[3];
  if (classifier.size() < 8 || !classifier.starts_with("natives-")) return std::nullopt;
  return classifier;
}

}  // namespace

bool library_rules_allow(const std::optional<std::vector<LibraryRule>>& rules, const GamePlatform& platform) {
  if (!rules || rules->empty()) return true;
  bool allowed = false;
  for (const LibraryRule& rule : *rules) {
    if (rule.features) continue;
    if (rule.os && rule.os->name != platform.os_name) continue;
    // Overwrites the earlier verdict, so the last applying rule wins: with "allow" followed by
    // "disallow" for windows, Linux ends allowed and Windows does not.
    allowed = rule.action == RuleAction::allow;
  }
  return allowed;
}

std::optional<std::string> natives_classifier(const Library& library, const GamePlatform& platform) {
  if (!library.natives) return std::nullopt;
  const std::string* templ = library.natives->find(platform.os_name);
  if (!templ) return std::nullopt;
  std::string classifier = *templ;
  platform::text::replace_all(classifier, "${arch}", platform.arch_bits);
  return classifier;
}

bool is_native_coordinate(std::string_view name) { return natives_part(name).has_value(); }

bool native_arch_excluded(std::string_view name, const GamePlatform& platform) {
  auto classifier = natives_part(name);
  if (!classifier) return false;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dash = classifier->find('-', start);
    parts.push_back(classifier->substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 3) return false;  // two parts name no architecture
  constexpr std::string_view kOsWords[] = {"windows", "linux", "macos", "osx"};
  // The system word only has to be a known one; it is not compared with the platform, so
  // "natives-windows-x64" is not excluded on 64-bit Linux.
  if (std::ranges::find(kOsWords, parts[1]) == std::end(kOsWords)) return false;
  // "natives-linux-x86" has the word "x86", which is missing from 64, x64 and x86_64, so a 64-bit
  // platform excludes it.
  return std::ranges::find(platform.native_arch_words, parts[2]) == platform.native_arch_words.end();
}

bool jvm_rules_allow(const platform::json::Value& entry, const GamePlatform& platform) {
  const platform::json::Value* rules = entry.find("rules");
  if (!rules || !rules->is_array()) return true;
  bool allowed = false;
  for (const platform::json::Value& rule : *rules->if_array()) {
    if (const platform::json::Value* os = rule.find("os")) {
      const platform::json::Value* name = os->find("name");
      const std::string* text = name ? name->if_string() : nullptr;
      if (text && *text != platform.os_name) continue;
    }
    const platform::json::Value* action = rule.find("action");
    const std::string* text = action ? action->if_string() : nullptr;
    // A missing or non-string action counts as a refusal and also cancels an earlier "allow".
    allowed = text && *text == "allow";
  }
  return allowed;
}

}  // namespace corvane::game
