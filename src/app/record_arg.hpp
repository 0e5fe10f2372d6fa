// A command argument decoded by a record's JSON codec.
#pragma once

#include "app/dispatcher.hpp"
#include "platform/json/codec.hpp"

#include <string>

namespace tarnavel::app {

// `record_name` is the record's type name, for the table's description; the
// decoder gives the messages ("missing field `x`", "invalid type: ..., expected
// struct T", "invalid length N, expected struct T with M elements").
// The argument's shape comes from the same field table the decoder walks.
template <class T>
ArgSpec codec_record_arg(std::string key, std::string record_name) {
  ArgSpec arg = record_arg_of<T>(std::move(key), std::move(record_name),
                                 [](const platform::json::Value& v) { return platform::json::decode_value<T>(v); });
  arg.shape = &platform::json::shape_of<T>;
  return arg;
}

}  // namespace tarnavel::app
