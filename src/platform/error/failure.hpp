// What a failure is, for a reader that words it itself: a stable kind name
// and the values its sentence names (a path, a version, a host, the kind of
// its cause). It rides on an Error as its detail; the error's text stays as
// it is.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.hpp"

namespace platform {

struct Failure {
  Failure() = default;
  explicit Failure(std::string kind_name) : kind(std::move(kind_name)) {}

  std::string kind;
  std::vector<std::pair<std::string, std::string>> values;

  // The failure with one more value; an empty value is left out.
  Failure with(std::string name, std::string value) && {
    if (!value.empty()) values.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  const std::string* value(std::string_view name) const {
    for (const auto& [key, v] : values)
      if (key == name) return &v;
    return nullptr;
  }
};

// The error with `failure` as its detail (in place of any it had).
inline Error with_failure(const Error& e, Failure failure) { return e.with_detail(std::move(failure)); }

}  // namespace platform
