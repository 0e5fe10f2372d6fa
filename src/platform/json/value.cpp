/*
 * Implements lookup and editing of object members, and number conversion and keyed access on
 * values. Members sit in one vector, so a lookup is a linear scan, and a pointer or reference to a
 * member may dangle once another is appended or erased. Value's keyed access goes through
 * Object's.
 */
#include "platform/json/value.hpp"

#include <algorithm>

namespace platform::json {

Object::Object(std::initializer_list<Member> members) : members_(members) {}

const Value* Object::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

Value* Object::find(std::string_view key) { return const_cast<Value*>(static_cast<const Object*>(this)->find(key)); }

Value& Object::insert_or_assign(std::string key, Value value) {
  // With duplicate keys only the last member is replaced; the earlier ones stay and are still
  // written out.
  if (Value* v = find(key)) {
    *v = std::move(value);
    return *v;
  }
  return push_back(std::move(key), std::move(value));
}

Value& Object::push_back(std::string key, Value value) {
  members_.emplace_back(std::move(key), std::move(value));
  return members_.back().second;
}

bool Object::erase(std::string_view key) {
  auto n = std::erase_if(members_, [&](const Member& m) { return m.first == key; });
  return n != 0;
}

void Object::sort_keys() {
  // Stability matters because find() takes the last of equal keys: swapping them would change
  // which value wins.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
}

// Order counts: {"a":1,"b":2} differs from {"b":2,"a":1} until both are sorted.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

std::optional<std::int64_t> Value::as_i64() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  // The constructors hold 5 as unsigned, so this branch serves ordinary positive integers.
  if (auto* u = std::get_if<std::uint64_t>(&v_))
    if (*u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*u);
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  // Integers beyond 2^53 may be rounded here.
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  const Object* o = if_object();
  return o ? o->find(key) : nullptr;
}

Value& Value::operator[](std::string_view key) {
  // Whatever the value held before, such as a string or an array, is discarded.
  if (!is_object()) v_ = Object{};
  Object& o = std::get<Object>(v_);
  if (Value* v = o.find(key)) return *v;
  return o.push_back(std::string(key), Value());
}

void Value::sort_keys_recursive() {
  // An explicit stack keeps deep trees off the call stack.
  std::vector<Value*> todo{this};
  while (!todo.empty()) {
    Value* v = todo.back();
    todo.pop_back();
    if (Object* o = v->if_object()) {
      // Sorting comes before the member pointers are taken, since it moves members and would leave
      // those pointers on the wrong ones.
      o->sort_keys();
      for (auto& m : *o) todo.push_back(&m.second);
    } else if (Array* a = v->if_array()) {
      for (auto& e : *a) todo.push_back(&e);
    }
  }
}

// The kinds must match too: an integer 1 and a double 1.0 are unequal.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace platform::json
