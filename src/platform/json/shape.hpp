// Checks a JSON value against a shape as codec.hpp describes them (what a
// codec writes): the same judgement the page makes of the values it gets, so
// a value the back end builds by hand can be held to the shape it declares.
#pragma once

#include "platform/json/value.hpp"

#include <string>
#include <vector>

namespace platform::json {

// Every way `value` departs from `shape`, each naming its place from
// `where` ("result.servers[0].name: not a string"); empty when it fits.
// A record's keys are all required and no other key is allowed unless the
// record is open.
std::vector<std::string> shape_faults(const Value& shape, const Value& value, const std::string& where);

}  // namespace platform::json
