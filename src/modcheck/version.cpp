/*
 * Splits version texts into number and text components, orders them, and parses Maven ranges and
 * operator predicates into one shared form. A VersionRequirement is a list of alternatives, of
 * which one must hold, and each alternative is a list of bounds that must hold together;
 * matches_any bypasses both. The parsers reduce carets, tildes and wildcards to plain bounds, with
 * bump_version supplying the upper end, so version_req_matches needs nothing but
 * compare_components. Malformed requirements come back as error texts.
 */
#include "modcheck/version.hpp"

#include <limits>

#include "platform/text/alphabetic.hpp"
#include "platform/text/join.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace modcheck {

namespace text = platform::text;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Empty pieces are kept, so "1..2" gives three pieces and an empty text gives one; identifiers
// relies on this to reject stray dots. The pieces are views into s and must not outlive its text.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

bool has_number(const ParsedVersion& v) {
  for (const auto& c : v.components)
    if (c.is_number()) return true;
  return false;
}

std::string_view drop_one_trailing_dash(std::string_view s) {
  if (s.ends_with('-')) s.remove_suffix(1);
  return s;
}

}  // namespace

VersionRequirement any_version(std::string_view handed) {
  VersionRequirement r;
  r.matches_any = true;
  r.text = std::string(handed);
  return r;
}

// Gathers runs of digits and of letters; a change of run or any other character closes the current
// one. "1.20.1-rc2+build" becomes 1, 20, 1, "rc", 2, with the part from '+' on kept in text alone.
// Separators are not recorded, so "1.2" and "1-2" have equal components.
ParsedVersion split_version(std::string_view input) {
  ParsedVersion out;
  std::string_view t = text::trim(input);
  out.text = std::string(t);
  t = t.substr(0, t.find('+'));
  enum class Run { None, Digits, Letters } run = Run::None;
  std::string pending;
  std::uint64_t value = 0;
  auto emit = [&] {
    if (run == Run::Digits) out.components.push_back(VersionComponent::make_number(value));
    if (run == Run::Letters) out.components.push_back(VersionComponent::make_text(std::move(pending)));
    run = Run::None;
    pending.clear();
    value = 0;
  };
  for (std::size_t i = 0; i < t.size();) {
    text::Scalar c = text::decode_at(t, i);
    if (c.valid && c.value >= '0' && c.value <= '9') {
      if (run != Run::Digits) emit();
      run = Run::Digits;
      std::uint64_t d = c.value - '0';
      // Saturates instead of wrapping: the test asks in advance whether value * 10 + d would
      // exceed kMax, and once at kMax the value stays there. Wrapping could make a huge number
      // compare as a small one.
      value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
    } else if (c.valid && ((c.value < 0x80 && ((c.value | 0x20) >= 'a' && (c.value | 0x20) <= 'z')) ||
                           (c.value >= 0xAA && text::is_alphabetic(c.value)))) {
      if (run != Run::Letters) emit();
      run = Run::Letters;
      pending.append(t.substr(i, c.length));
    } else {
      emit();
    }
    i += c.length;
  }
  emit();
  return out;
}

// Gives the exclusive upper bound that goes with a lower one: drops text components, keeps the
// numbers up to index n and adds one at n. From 1.20.4, n = 0 gives 2 and n = 1 gives 1.21.
// Missing positions count as 0, so 1 with n = 1 gives 1.1.
ParsedVersion bump_version(const std::vector<VersionComponent>& components, std::size_t n) {
  std::vector<std::uint64_t> numbers;
  for (const auto& c : components)
    if (c.is_number()) numbers.push_back(c.number);
  numbers.resize(n + 1, 0);
  // A number at kMax cannot be raised, so the increment moves to the closest lower index that can
  // take it; if even the first is at kMax, it stays as it is.
  std::size_t i = n;
  while (i > 0 && numbers[i] == kMax) --i;
  numbers.resize(i + 1);
  if (numbers[i] != kMax) ++numbers[i];
  std::string s;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    if (k) s += '.';
    s += std::to_string(numbers[k]);
  }
  return split_version(s);
}

// Returns -1, 0 or 1. At the same position a number ranks above text, and text compares with its
// case. Where one list is longer, extra zeros are neutral, an extra positive number makes it
// greater and extra text makes it lower: 1.20 equals 1.20.0, is below 1.20.1 and is above
// 1.20-rc1.
int compare_components(const std::vector<VersionComponent>& v, const std::vector<VersionComponent>& b) {
  const std::size_t n = std::max(v.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i < v.size() && i < b.size()) {
      const auto& x = v[i];
      const auto& y = b[i];
      if (x.is_number() && y.is_number()) {
        if (x.number != y.number) return x.number < y.number ? -1 : 1;
      } else if (!x.is_number() && !y.is_number()) {
        int c = x.text.compare(y.text);
        if (c != 0) return c < 0 ? -1 : 1;
      } else {
        return x.is_number() ? 1 : -1;
      }
    } else if (i < v.size()) {
      if (!v[i].is_number()) return -1;
      if (v[i].number > 0) return 1;
    } else {
      if (!b[i].is_number()) return 1;
      if (b[i].number > 0) return -1;
    }
  }
  return 0;
}

// An alternative with no bounds holds, while a requirement with no alternatives and matches_any
// unset matches nothing.
bool version_req_matches(const VersionRequirement& requirement, const ParsedVersion& version) {
  if (requirement.matches_any) return true;
  for (const auto& alternative : requirement.alternatives) {
    bool holds = true;
    for (const auto& bound : alternative) {
      int o = compare_components(version.components, bound.version.components);
      switch (bound.op) {
        case BoundOp::AtLeast: holds = o >= 0; break;
        case BoundOp::Above: holds = o > 0; break;
        case BoundOp::AtMost: holds = o <= 0; break;
        case BoundOp::Below: holds = o < 0; break;
        case BoundOp::Exactly: holds = o == 0; break;
      }
      // The breaks inside the switch leave just the switch. This one ends the alternative at its
      // first failed bound, so that a later bound cannot set holds back to true.
      if (!holds) break;
    }
    if (holds) return true;
  }
  return false;
}

// Reads bracketed sets separated by commas, each becoming one alternative. "[1.20,1.21)" gives at
// least 1.20 and below 1.21, which takes 1.20.1 and also 1.21-rc1, as that sorts below 1.21;
// "[1.20]" is an exact match.
RequirementResult parse_maven_range(std::string_view handed) {
  const std::string_view t = text::trim(handed);
  if (t.empty() || t == "*") return any_version(handed);
  const std::string q = quoted(t);
  if (t.front() != '[' && t.front() != '(') {
    if (t.find(',') != std::string_view::npos) return std::unexpected("malformed Maven range " + q);
    VersionRequirement r = any_version(handed);
    r.notes.push_back(q +
                      " is a bare Maven version (soft requirement) which the loader treats as matching any version");
    return r;
  }
  VersionRequirement r;
  r.text = std::string(handed);
  std::string_view rest = t;
  while (!rest.empty()) {
    const char open = rest.front();
    if (open != '[' && open != '(') return std::unexpected("malformed Maven range " + q + ": expected '[' or '('");
    std::size_t close = rest.find_first_of("])");
    if (close == std::string_view::npos)
      return std::unexpected("malformed Maven range " + q + ": missing closing bracket");
    std::string_view inner = rest.substr(1, close - 1);
    std::vector<VersionBound> bounds;
    if (std::size_t comma = inner.find(','); comma != std::string_view::npos) {
      std::string_view lower = text::trim(inner.substr(0, comma));
      std::string_view upper = text::trim(inner.substr(comma + 1));
      if (!lower.empty()) bounds.push_back({split_version(lower), open == '[' ? BoundOp::AtLeast : BoundOp::Above});
      if (!upper.empty())
        bounds.push_back({split_version(upper), rest[close] == ']' ? BoundOp::AtMost : BoundOp::Below});
    } else {
      std::string_view v = text::trim(inner);
      if (v.empty()) return std::unexpected("malformed Maven range " + q + ": empty bounds");
      bounds.push_back({split_version(v), BoundOp::Exactly});
    }
    // Both ends are open, as in "(,)".
    if (bounds.empty()) r.matches_any = true;
    r.alternatives.push_back(std::move(bounds));
    rest = text::trim_start(rest.substr(close + 1));
    if (rest.empty()) break;
    if (rest.front() != ',') return std::unexpected("malformed Maven range " + q + ": unexpected " + quoted(rest));
    rest = text::trim_start(rest.substr(1));
  }
  return r;
}

// The terms between white space must hold together and become bounds of a single alternative;
// ">=1.20 <1.21" gives two. Terms that restrict nothing add no bound, and if no bound is left the
// result matches any version.
RequirementResult parse_version_predicate(std::string_view handed) {
  const std::string_view t = text::trim(handed);
  if (t.empty() || t == "*") return any_version(handed);
  std::vector<VersionBound> bounds;
  for (std::string_view term : text::split_white_space(t)) {
    if (term == "*") continue;
    enum class Kind { Compare, Equal, Caret, Tilde } kind = Kind::Equal;
    BoundOp op = BoundOp::Exactly;
    std::string_view version = term;
    bool has_operator = true;
    // The two-character operators are tested first; otherwise ">=1.20" would be taken as '>' with
    // the version "=1.20".
    if (term.starts_with(">=")) {
      kind = Kind::Compare, op = BoundOp::AtLeast, version = term.substr(2);
    } else if (term.starts_with("<=")) {
      kind = Kind::Compare, op = BoundOp::AtMost, version = term.substr(2);
    } else if (term.front() == '<') {
      kind = Kind::Compare, op = BoundOp::Below, version = term.substr(1);
    } else if (term.front() == '>') {
      kind = Kind::Compare, op = BoundOp::Above, version = term.substr(1);
    } else if (term.front() == '=') {
      version = term.substr(1);
    } else if (term.front() == '^') {
      kind = Kind::Caret, version = term.substr(1);
    } else if (term.front() == '~') {
      kind = Kind::Tilde, version = term.substr(1);
    } else {
      has_operator = false;
    }
    if (has_operator && version.empty() && (kind == Kind::Compare || kind == Kind::Equal))
      return std::unexpected("malformed version predicate " + quoted(term));
    if (kind == Kind::Caret || kind == Kind::Tilde) {
      ParsedVersion lower = split_version(drop_one_trailing_dash(version));
      // ^1.20.1 becomes at least 1.20.1 and below 2; ~1.20.1 becomes at least 1.20.1 and below
      // 1.21.
      ParsedVersion upper = bump_version(lower.components, kind == Kind::Caret ? 0 : 1);
      bounds.push_back({std::move(lower), BoundOp::AtLeast});
      bounds.push_back({std::move(upper), BoundOp::Below});
      continue;
    }
    version = drop_one_trailing_dash(version);
    if (version.empty()) return std::unexpected("malformed version predicate " + quoted(term));
    const auto pieces = split_dots(version);
    std::size_t wildcard = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (pieces[i] == "x" || pieces[i] == "X" || pieces[i] == "*") {
        wildcard = i;
        break;
      }
    if (wildcard < pieces.size()) {
      if (kind == Kind::Compare)
        return std::unexpected("wildcards cannot be combined with comparison operators: " + quoted(term));
      if (wildcard == 0) continue;
      std::string prefix;
      for (std::size_t i = 0; i < wildcard; ++i) {
        if (i) prefix += '.';
        prefix += pieces[i];
      }
      ParsedVersion lower = split_version(prefix);
      // 1.20.x has its wildcard at index 2, so the prefix 1.20 is bumped at index 1: at least 1.20
      // and below 1.21. Pieces after the wildcard are ignored.
      ParsedVersion upper = bump_version(lower.components, wildcard - 1);
      bounds.push_back({std::move(lower), BoundOp::AtLeast});
      bounds.push_back({std::move(upper), BoundOp::Below});
      continue;
    }
    ParsedVersion v = split_version(version);
    if (!has_number(v)) return std::unexpected(quoted(term) + " does not look like a version");
    bounds.push_back({std::move(v), op});
  }
  if (bounds.empty()) return any_version(handed);
  VersionRequirement r;
  r.text = std::string(handed);
  r.alternatives.push_back(std::move(bounds));
  return r;
}

// Stops at the first predicate that fails and returns its error, unlike parse_predicate_list,
// which collects errors and goes on. A predicate that matches any version makes the whole
// requirement do so.
RequirementResult parse_predicate_alternatives(const std::vector<std::string>& predicates) {
  VersionRequirement r;
  if (predicates.empty()) {
    r.matches_any = true;
    return r;
  }
  for (std::size_t i = 0; i < predicates.size(); ++i) {
    auto one = parse_version_predicate(predicates[i]);
    if (!one) return std::unexpected(std::move(one.error()));
    if (one->matches_any) r.matches_any = true;
    for (auto& a : one->alternatives) r.alternatives.push_back(std::move(a));
    if (i) r.text += " || ";
    r.text += predicates[i];
  }
  return r;
}

// With every set the predicates must hold together, otherwise one is enough: [">=1.20", "<1.21"]
// rejects 1.22 with every, but accepts it without, through the first predicate. Failed predicates
// are left out; if none of a non-empty list parses, usable is false and the requirement matches
// nothing.
PredicateList parse_predicate_list(const std::vector<std::string>& predicates, bool every) {
  PredicateList out;
  VersionRequirement& r = out.requirement;
  r.text = platform::text::join(predicates, " || ");
  if (predicates.empty()) {
    r.matches_any = true;
    return out;
  }
  // Each predicate is one alternative (or none, when it holds for every
  // version), so "all of them" is one alternative holding every bound.
  std::vector<VersionBound> all_bounds;
  bool parsed_any = false, every_unbounded = true;
  for (const auto& text : predicates) {
    auto one = parse_version_predicate(text);
    if (!one) {
      out.errors.push_back(std::move(one.error()));
      continue;
    }
    parsed_any = true;
    if (one->matches_any) {
      // An unrestricted predicate settles an either-or list, but among predicates that must hold
      // together it just adds no bound.
      r.matches_any = r.matches_any || !every;
      continue;
    }
    every_unbounded = false;
    for (auto& a : one->alternatives) {
      if (every)
        all_bounds.insert(all_bounds.end(), a.begin(), a.end());
      else
        r.alternatives.push_back(std::move(a));
    }
  }
  out.usable = parsed_any;
  if (every && parsed_any) {
    if (every_unbounded)
      r.matches_any = true;
    else
      r.alternatives.push_back(std::move(all_bounds));
  }
  return out;
}

namespace {

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}
bool numeric_identifier(std::string_view s) { return all_digits(s) && (s.size() == 1 || s.front() != '0'); }

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; with `strict_numbers`
// an all-digit identifier must not have a leading zero (pre-release rule).
bool identifiers(std::string_view s, bool strict_numbers) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_ident_char(c)) return false;
    if (strict_numbers && all_digits(id) && !numeric_identifier(id)) return false;
  }
  return true;
}

}  // namespace

// The build part is cut off first because it may contain dashes, then the pre-release at the first
// dash, as later dashes belong to its identifiers. "1.20" and "1.20.01" fail; "1.0.0-01" fails
// too, while "1.0.0+01" passes.
bool is_semantic_version(std::string_view s) {
  std::string_view core = s;
  std::size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    if (!identifiers(s.substr(plus + 1), false)) return false;
    core = s.substr(0, plus);
  }
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    if (!identifiers(core.substr(dash + 1), true)) return false;
    core = core.substr(0, dash);
  }
  auto parts = split_dots(core);
  if (parts.size() != 3) return false;
  for (auto p : parts)
    if (!numeric_identifier(p)) return false;
  return true;
}

// Two semantic versions differ if their build parts do: 1.0.0+a and 1.0.0+b are unequal here,
// though compare_components ranks them alike. If either text is not semantic, build parts are
// ignored and missing components count as 0, so 1.20 equals 1.20.0 but not 1.20-rc1.
bool versions_equal(std::string_view a, std::string_view b) {
  // Numeric identifiers carry no leading zeros, so two semantic versions
  // with identical parts are identical texts.
  if (is_semantic_version(a) && is_semantic_version(b)) return a == b;
  const auto x = split_version(a).components;
  const auto y = split_version(b).components;
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    if (i < x.size() && i < y.size()) {
      if (!(x[i] == y[i])) return false;
    } else {
      const auto& only = i < x.size() ? x[i] : y[i];
      if (!only.is_number() || only.number != 0) return false;
    }
  }
  return true;
}

}  // namespace modcheck
