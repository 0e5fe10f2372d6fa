// The command dispatcher: a table of named commands, each with its run mode,
// its arguments in decoding order and its body. It takes a call (name, the
// arguments as JSON text or a bytes payload, the application handle and a
// responder), decodes the arguments and runs the body on the UI thread
// (synchronous commands) or as a task on the async runtime. It knows nothing
// of the window system, so the same table serves the window and test tools.
#pragma once

#include "app/app_handle.hpp"
#include "platform/error/error.hpp"
#include "platform/error/failure.hpp"
#include "platform/json/value.hpp"
#include "platform/runtime/runtime.hpp"

#include <any>
#include <expected>
#include <variant>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnavel::app {

enum class RunMode { sync, task };

enum class ArgKind {
  text,           // a JSON string
  optional_text,  // a string, null or absent
  boolean,
  optional_boolean,
  integer,  // a JSON integer that fits a signed 64-bit value
  object,   // a JSON object taken whole
  record,   // a value decoded by the record's own decoder
  app,      // the application handle; not read from the JSON object
};

// The shape of a result, an event's payload or a record argument on the
// wire, as platform/json/codec.hpp describes shapes; made only when asked for
// (the page's contract, tests), so building the table costs nothing for it.
// `app/result_shape.hpp` makes them from the records the bodies encode.
using ShapeFn = platform::json::Value (*)();

// Decodes one argument value into a record; the error message is the
// decoder's own.
using RecordDecoder = std::function<platform::Result<std::any>(const platform::json::Value&)>;

struct ArgSpec {
  std::string key;
  ArgKind kind = ArgKind::text;
  std::string record_name;  // record arguments: the record's type name
  RecordDecoder decode;     // record arguments only
  ShapeFn shape = nullptr;  // record arguments: the fields the decoder reads, when it walks a field table
};

ArgSpec text_arg(std::string key);
ArgSpec optional_text_arg(std::string key);
ArgSpec bool_arg(std::string key);
ArgSpec optional_bool_arg(std::string key);
ArgSpec integer_arg(std::string key);
ArgSpec object_arg(std::string key);
ArgSpec app_arg();
ArgSpec record_arg(std::string key, std::string record_name, RecordDecoder decode);

// A record argument whose decoder gives a Result<T>.
template <class T, class F>
ArgSpec record_arg_of(std::string key, std::string record_name, F decode) {
  return record_arg(std::move(key), std::move(record_name),
                    [decode](const platform::json::Value& v) -> platform::Result<std::any> {
                      auto r = decode(v);
                      if (!r) return std::unexpected(std::move(r).error());
                      return std::any(std::move(*r));
                    });
}

// The decoded arguments of one call, looked up by key. Asking for a key the
// command does not declare, or with the wrong accessor, is a programming error.
class Args {
 public:
  using Item = std::variant<std::monostate, std::string, bool, std::int64_t, platform::json::Value, std::any>;

  void add(std::string key, Item value);

  const std::string& text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_boolean(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  const platform::json::Value& object(std::string_view key) const;
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(std::get<std::any>(find(key)));
  }

 private:
  const Item& find(std::string_view key) const;
  std::vector<std::pair<std::string, Item>> items_;
};

// What a body sees of its call: the application handle and the arguments.
struct Invocation {
  std::string command;
  AppHandlePtr app;
  Args args;
};

// A body answers the result as JSON text, or an error; the call is rejected
// with the error's text and its chain of causes. A task body is best a plain
// function or lambda that starts a free coroutine with its inputs by value,
// so the coroutine never refers to the body object or its captures.
using Reply = platform::Result<std::string>;
using SyncBody = std::function<Reply(const Invocation&)>;
using TaskBody = std::function<platform::runtime::Task<Reply>(Invocation)>;

// The shape of a command that answers null (it did what it was asked).
platform::json::Value null_shape();
inline constexpr ShapeFn kAnswersNull = &null_shape;

struct Command {
  std::string name;
  RunMode mode = RunMode::sync;
  std::vector<ArgSpec> args;
  SyncBody sync_body;        // RunMode::sync
  TaskBody task_body;        // RunMode::task
  ShapeFn result = nullptr;  // what a successful call answers
};

// An event the commands send to the page, and its payload's shape.
struct EventSpec {
  std::string_view name;
  ShapeFn payload = nullptr;
};

// The answer of a call: the result as JSON text, or the rejection text and,
// beside it, the failure's kind and values (app/failure_kinds).
struct Answer {
  bool ok = false;
  std::string value;    // ok: JSON text of the result; otherwise the error text
  std::string failure;  // not ok: {"text","kind","values"} as JSON text
};

// A rejection: its text and the failure it tells.
Answer rejection(std::string text, const platform::Failure& failure);
using Responder = std::function<void(Answer)>;

struct Call {
  std::string name;
  std::string args_json;       // the arguments object as JSON text
  bool bytes_payload = false;  // the call carried raw bytes instead of JSON
  AppHandlePtr app;
  Responder respond;  // called exactly once
};

class CommandTable {
 public:
  void add(Command command);
  void add_sync(std::string name, std::vector<ArgSpec> args, SyncBody body, ShapeFn result = nullptr);
  void add_task(std::string name, std::vector<ArgSpec> args, TaskBody body, ShapeFn result = nullptr);

  // Exact, case-sensitive match; nullptr for an unknown name.
  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

// Decodes a call's arguments for `command` in declaration order; the error
// is the complete rejection text.
std::expected<Args, std::string> decode_args(const Command& command, std::string_view args_json, bool bytes_payload);

// The rejection text of an unknown command.
std::string unknown_command_text(std::string_view name);

// Handles one call. Returns false, without answering, when the name is not in
// the table (the caller rejects it with unknown_command_text). A synchronous
// command runs through app->run_on_ui; a task command is spawned on the async
// runtime, which decodes, runs and answers it.
bool invoke_handler(const CommandTable& table, Call call);

// invoke_handler, rejecting an unknown name itself.
void dispatch(const CommandTable& table, Call call);

}  // namespace tarnavel::app
