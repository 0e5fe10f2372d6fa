// Judging the conditional parts of a version document against one game
// platform: library rules, natives classifiers and JVM argument rules. The
// platform is always a parameter, so a document can be judged for any row of
// the platform table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/game/library.hpp"
#include "corvane/game/platform.hpp"
#include "platform/json/value.hpp"

namespace corvane::game {

// Whether a library without a natives table applies on the platform. Absent
// or empty rules allow it. Otherwise the verdict starts as "not allowed" and
// each rule that applies sets it to the rule's action; a rule applies when it
// has no feature condition and either no "os" or an "os" naming this
// platform's operating system (an "os" without a name does not apply).
bool library_rules_allow(const std::optional<std::vector<LibraryRule>>& rules, const GamePlatform& platform);

// The classifier that holds the library's native code on the platform: the
// natives table's entry for the platform's operating system, with "${arch}"
// replaced by the platform's bitness. None without a table or an entry.
std::optional<std::string> natives_classifier(const Library& library, const GamePlatform& platform);

// True when the library's coordinate carries a natives classifier (a fourth
// ":"-part of at least eight characters beginning with "natives-").
bool is_native_coordinate(std::string_view name);

// True when the coordinate's natives classifier names an architecture that
// the platform cannot load ("natives-windows-x86" on a 64-bit platform).
// Classifiers of other operating-system words, or without an architecture,
// are never excluded here.
bool native_arch_excluded(std::string_view name, const GamePlatform& platform);

// Whether a JVM argument entry (a raw JSON value of "arguments"."jvm") is
// allowed on the platform. An entry without "rules", or whose "rules" is not
// an array, is allowed; an empty array is not. Otherwise the verdict starts
// as "not allowed" and each applying rule sets it: allowed only when its
// "action" is exactly "allow". A rule applies unless its "os" has a string
// "name" other than the platform's operating system; "arch", "version" and
// "features" are not looked at.
bool jvm_rules_allow(const platform::json::Value& entry, const GamePlatform& platform);

}  // namespace corvane::game
