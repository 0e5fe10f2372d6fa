// A generic JSON value: null, boolean, integer (signed or unsigned 64-bit),
// double, string, array and object. Objects keep their members in insertion
// order and may hold a key more than once when the reader was asked to keep
// duplicates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

// Members in insertion order. find() returns the last member with the key,
// so an object that kept duplicates reads like one where the last one won.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> members);

  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;
  // Defined below Value, which must be complete first.
  std::size_t size() const;
  bool empty() const;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  Member& operator[](std::size_t i);
  const Member& operator[](std::size_t i) const;

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Replaces the value of an existing key in place, or appends.
  Value& insert_or_assign(std::string key, Value value);
  // Appends even when the key is already there.
  Value& push_back(std::string key, Value value);
  bool erase(std::string_view key);  // removes every member with the key
  // Stable sort by key bytes (ascending); equal keys keep their order.
  void sort_keys();

  std::vector<Member>& members() { return members_; }
  const std::vector<Member>& members() const { return members_; }

  friend bool operator==(const Object&, const Object&);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Kind { null, boolean, i64, u64, f64, string, array, object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Value(I i) {
    // Non-negative integers are always held unsigned, negative ones signed.
    if constexpr (std::is_signed_v<I>) {
      if (i < 0)
        v_ = static_cast<std::int64_t>(i);
      else
        v_ = static_cast<std::uint64_t>(i);
    } else {
      v_ = static_cast<std::uint64_t>(i);
    }
  }
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_number() const { return kind() == Kind::i64 || kind() == Kind::u64 || kind() == Kind::f64; }
  bool is_integer() const { return kind() == Kind::i64 || kind() == Kind::u64; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Typed access; nullptr / nullopt when the value is of another kind.
  const bool* if_bool() const { return std::get_if<bool>(&v_); }
  const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  std::string* if_string() { return std::get_if<std::string>(&v_); }
  const Array* if_array() const { return std::get_if<Array>(&v_); }
  Array* if_array() { return std::get_if<Array>(&v_); }
  const Object* if_object() const { return std::get_if<Object>(&v_); }
  Object* if_object() { return std::get_if<Object>(&v_); }
  // Integers that fit the type; as_f64 also converts integers.
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<double> as_f64() const;

  // Object member lookup (nullptr when not an object or absent).
  const Value* find(std::string_view key) const;
  // Object member access, appending a null member when the key is absent. A
  // value that is not an object becomes an empty object first.
  Value& operator[](std::string_view key);

  // Ascending key order in every object of the tree.
  void sort_keys_recursive();

  friend bool operator==(const Value&, const Value&);

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Member& Object::operator[](std::size_t i) { return members_[i]; }
inline const Member& Object::operator[](std::size_t i) const { return members_[i]; }

}  // namespace platform::json
