// Conversions of one command-argument value to the plain argument kinds, with
// the JSON reader's messages for a value of the wrong type (no positions: the
// value is already parsed).
#pragma once

#include "app/dispatcher.hpp"

namespace tarnavel::app {

platform::Result<Args::Item> string_value(const platform::json::Value& v);
platform::Result<Args::Item> bool_value(const platform::json::Value& v);
// A JSON integer that fits a signed 64-bit value.
platform::Result<Args::Item> i64_value(const platform::json::Value& v);
// A JSON object, kept whole.
platform::Result<Args::Item> object_value(const platform::json::Value& v);

}  // namespace tarnavel::app
