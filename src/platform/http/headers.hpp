// HTTP header lists: ordered, multi-valued, looked up without regard to the
// ASCII case of names.
#pragma once

#include "platform/error/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// True when the two header names are equal ignoring ASCII case.
bool header_name_equal(std::string_view a, std::string_view b);

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(std::initializer_list<Field> fields) : fields_(fields) {}

  // Appends a field; an existing field of the same name is kept.
  void add(std::string name, std::string value);
  // Room for `n` fields without regrowing.
  void reserve(std::size_t n) { fields_.reserve(n); }
  // Replaces every field of that name by one field.
  void set(std::string name, std::string value);
  // Removes every field of that name; answers how many were removed.
  std::size_t remove(std::string_view name);
  // Removes every field for which pred(field) holds.
  template <class Pred>
  std::size_t remove_if(Pred pred) {
    return std::erase_if(fields_, pred);
  }

  // The first value of that name.
  std::optional<std::string> get(std::string_view name) const;
  // Every value of that name, in order.
  std::vector<std::string> get_all(std::string_view name) const;
  bool contains(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<Field> fields_;
};

// Refuses names that are not HTTP tokens and values holding CR, LF or NUL,
// which would let a value start a header or a request of its own.
Result<void> validate_header(std::string_view name, std::string_view value);

}  // namespace platform::http
