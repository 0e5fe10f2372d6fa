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

// A record argument whose decoder is not built yet: the record's object or
// array form is accepted and kept whole as a Value (Args::record<Value>);
// any other value fails as record decoders do, naming "struct <record_name>".
ArgSpec pending_record_arg(std::string key, std::string record_name);

}  // namespace tarnavel::app
