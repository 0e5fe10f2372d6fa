/*
 * Walks a shape and a value side by side and collects each mismatch as text. shape_faults() owns
 * the list; check() appends to it and calls itself for nested shapes with a longer place string. A
 * shape is a type name or an object, whose keys nullable, list, map, enum and fields are tried in
 * that order, the first one found deciding the rule. A fault ends the check of its own part, while
 * sibling elements and members are still checked.
 */
#include "platform/json/shape.hpp"

namespace platform::json {
namespace {

// Each nested call goes one level down the shape, so the recursion is as deep as the shape nests,
// however deep the value is.
void check(const Value& shape, const Value& value, const std::string& where, std::vector<std::string>& faults) {
  auto fault = [&](std::string text) { faults.push_back(where + ": " + std::move(text)); };
  if (const std::string* name = shape.if_string()) {
    const std::string& n = *name;
    // "integer" goes by the kind held: the double 3.0 is a "number" but no "integer". A name not
    // listed here fits nothing and gives a fault.
    const bool fits = n == "any" || (n == "string" && value.is_string()) ||
                      (n == "boolean" && value.if_bool() != nullptr) || (n == "integer" && value.is_integer()) ||
                      (n == "number" && value.is_number()) || (n == "null" && value.is_null()) ||
                      (n == "object" && value.is_object());
    if (!fits) fault("not " + (n == "integer" ? std::string("an integer") : "a " + n));
    return;
  }
  const Object* form = shape.if_object();
  if (!form) {
    fault("the shape is not one");
    return;
  }
  if (const Value* of = form->find("nullable")) {
    if (!value.is_null()) check(*of, value, where, faults);
    return;
  }
  if (const Value* of = form->find("list")) {
    const Array* items = value.if_array();
    if (!items) return fault("not a list");
    for (std::size_t i = 0; i < items->size(); ++i)
      check(*of, (*items)[i], where + "[" + std::to_string(i) + "]", faults);
    return;
  }
  if (const Value* of = form->find("map")) {
    const Object* members = value.if_object();
    if (!members) return fault("not an object");
    for (const auto& [key, item] : *members) check(*of, item, where + "." + key, faults);
    return;
  }
  if (const Value* names = form->find("enum")) {
    const std::string* text = value.if_string();
    bool known = false;
    if (text && names->if_array())
      for (const Value& name : *names->if_array()) known = known || (name.if_string() && *name.if_string() == *text);
    if (!known) fault("not one of the names");
    return;
  }
  const Value* fields = form->find("fields");
  const Object* members = value.if_object();
  if (!fields || !fields->if_object()) return fault("the shape is not one");
  if (!members) return fault("not an object");
  // A nullable field must still be present, holding null. Of duplicate keys, find() hands over the
  // last, so earlier ones go unchecked.
  for (const auto& [key, field] : *fields->if_object()) {
    const Value* item = members->find(key);
    if (!item)
      fault("no " + key);
    else
      check(field, *item, where + "." + key, faults);
  }
  const Value* open = form->find("open");
  // Only a boolean true opens the record; with "open" absent or of another kind, extra keys are
  // faults.
  if (open != nullptr && open->if_bool() != nullptr && *open->if_bool()) return;
  for (const auto& [key, item] : *members)
    if (!fields->if_object()->contains(key)) fault("unknown key " + key);
}

}  // namespace

std::vector<std::string> shape_faults(const Value& shape, const Value& value, const std::string& where) {
  std::vector<std::string> faults;
  check(shape, value, where, faults);
  return faults;
}

}  // namespace platform::json
