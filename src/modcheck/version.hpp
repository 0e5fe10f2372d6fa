// The two version languages of mod metadata: Maven version ranges (Forge and
// NeoForge) and version predicates (Fabric and Quilt), with the splitting,
// ordering and equality of version texts they rest on. Pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace modcheck {

struct VersionComponent {
  enum class Kind { Number, Text };
  Kind kind = Kind::Number;
  std::uint64_t number = 0;
  std::string text;  // letters exactly as written

  static VersionComponent make_number(std::uint64_t n) { return {Kind::Number, n, {}}; }
  static VersionComponent make_text(std::string t) { return {Kind::Text, 0, std::move(t)}; }
  bool is_number() const { return kind == Kind::Number; }
  friend bool operator==(const VersionComponent&, const VersionComponent&) = default;
};

struct ParsedVersion {
  std::vector<VersionComponent> components;
  std::string text;  // the input trimmed, build metadata included
};

enum class BoundOp { AtLeast = 0, Above = 1, AtMost = 2, Below = 3, Exactly = 4 };

struct VersionBound {
  ParsedVersion version;
  BoundOp op = BoundOp::Exactly;
};

// A version satisfies the requirement when matches_any is set, or when it
// satisfies every bound of at least one alternative.
struct VersionRequirement {
  std::vector<std::vector<VersionBound>> alternatives;
  std::string text;  // as handed to the parser; a list joined with " || "
  std::vector<std::string> notes;
  bool matches_any = false;
};

using RequirementResult = std::expected<VersionRequirement, std::string>;

// The requirement every version meets, its text as handed.
VersionRequirement any_version(std::string_view handed);

// Numbers and letter runs of the text before the first '+'; every other
// character separates. Digit runs too large for 64 bits become the maximum.
ParsedVersion split_version(std::string_view text);

// The numbers of `components` (texts skipped), padded or cut to n+1, with
// the one at n raised by one. A number already at the 64-bit maximum carries
// into the one before it (so the bound still lies above every version that
// shares the earlier numbers); at index 0 the maximum stays as it is.
ParsedVersion bump_version(const std::vector<VersionComponent>& components, std::size_t n);

// Orders a version against a bound: below zero when `v` is lower. Trailing
// zeros do not count, a trailing text marks a pre-release.
int compare_components(const std::vector<VersionComponent>& v, const std::vector<VersionComponent>& b);

RequirementResult parse_maven_range(std::string_view text);
RequirementResult parse_version_predicate(std::string_view text);
RequirementResult parse_predicate_alternatives(const std::vector<std::string>& predicates);

// A declared list of predicates, each parsed on its own: the ones that parse
// make `requirement` (any one of them holding, or with `every` all of them),
// and the messages of the ones that do not are kept in list order. When
// nothing parses, `usable` is false and the first message tells why.
struct PredicateList {
  VersionRequirement requirement;
  std::vector<std::string> errors;
  bool usable = true;
};
PredicateList parse_predicate_list(const std::vector<std::string>& predicates, bool every);

bool version_req_matches(const VersionRequirement& requirement, const ParsedVersion& version);

// Two full semantic versions are equal only when identical; otherwise the
// split components are compared, a missing component counting as 0.
bool versions_equal(std::string_view a, std::string_view b);

// True when the whole text is a Semantic Versioning 2.0.0 version.
bool is_semantic_version(std::string_view text);

}  // namespace modcheck
