/*
 * Turns a named call with JSON arguments into a run of the matching command body and one answer.
 * dispatch passes the call to invoke_handler, which looks the name up in the table and hands a
 * copy of the entry either to the UI thread (run_sync) or to a detached task (run_task). Both
 * paths then do the same: decode_args checks the arguments against the command's specs, the body
 * runs with them, and to_answer turns its reply into a result or a rejection. Arguments that fail
 * to decode are answered without starting the body.
 */
#include "app/dispatcher.hpp"

#include "app/arg_values.hpp"
#include "app/failure_kinds.hpp"
#include "platform/json/decoder.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarnavel::app {

namespace json = platform::json;

// The two empty fields here and in the next makers are the record name and decoder, which only
// record arguments fill; shape keeps its null default.
ArgSpec text_arg(std::string key) { return {std::move(key), ArgKind::text, {}, {}}; }
ArgSpec optional_text_arg(std::string key) { return {std::move(key), ArgKind::optional_text, {}, {}}; }
ArgSpec bool_arg(std::string key) { return {std::move(key), ArgKind::boolean, {}, {}}; }
ArgSpec optional_bool_arg(std::string key) { return {std::move(key), ArgKind::optional_boolean, {}, {}}; }
ArgSpec integer_arg(std::string key) { return {std::move(key), ArgKind::integer, {}, {}}; }
ArgSpec object_arg(std::string key) { return {std::move(key), ArgKind::object, {}, {}}; }
// The key serves only as a label: decode_args skips this kind, so a body takes the handle from
// Invocation::app and not from Args.
ArgSpec app_arg() { return {"app", ArgKind::app, {}, {}}; }
ArgSpec record_arg(std::string key, std::string record_name, RecordDecoder decode) {
  return {std::move(key), ArgKind::record, std::move(record_name), std::move(decode)};
}

void Args::add(std::string key, Item value) { items_.emplace_back(std::move(key), std::move(value)); }

// Returns the first item added under the key, by a linear scan. The reference points into items_,
// so a later add may invalidate it.
const Args::Item& Args::find(std::string_view key) const {
  for (const auto& [k, v] : items_)
    if (k == key) return v;
  // A body asked for a key its command does not declare.
  std::abort();
}

// std::get throws std::bad_variant_access when the item holds another type, for example an
// optional text that was left out and is stored as std::monostate.
const std::string& Args::text(std::string_view key) const { return std::get<std::string>(find(key)); }

// decode_args stores std::monostate for both an absent key and a null, so a body can't tell the
// two apart.
std::optional<std::string> Args::optional_text(std::string_view key) const {
  const Item& item = find(key);
  if (std::holds_alternative<std::monostate>(item)) return std::nullopt;
  return std::get<std::string>(item);
}

bool Args::boolean(std::string_view key) const { return std::get<bool>(find(key)); }

std::optional<bool> Args::optional_boolean(std::string_view key) const {
  const Item& item = find(key);
  if (std::holds_alternative<std::monostate>(item)) return std::nullopt;
  return std::get<bool>(item);
}

std::int64_t Args::integer(std::string_view key) const { return std::get<std::int64_t>(find(key)); }

const json::Value& Args::object(std::string_view key) const { return std::get<json::Value>(find(key)); }

platform::json::Value null_shape() { return platform::json::Value("null"); }

void CommandTable::add(Command command) { commands_.push_back(std::move(command)); }

// Command is filled by position: the empty braces stand in the place of task_body, as they stand
// in that of sync_body in add_task. The mode must agree with the body that is set, because
// invoke_handler chooses by mode alone.
void CommandTable::add_sync(std::string name, std::vector<ArgSpec> args, SyncBody body, ShapeFn result) {
  commands_.push_back({std::move(name), RunMode::sync, std::move(args), std::move(body), {}, result});
}

void CommandTable::add_task(std::string name, std::vector<ArgSpec> args, TaskBody body, ShapeFn result) {
  commands_.push_back({std::move(name), RunMode::task, std::move(args), {}, std::move(body), result});
}

// The pointer refers into the vector, so adding a command may invalidate it. When two entries
// share a name, the one added first is found.
const Command* CommandTable::find(std::string_view name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

std::string unknown_command_text(std::string_view name) { return fmt::format("Command {} not found", name); }

namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

// Converts one present, non-absent value to the argument's kind.
platform::Result<Args::Item> convert(const ArgSpec& arg, const json::Value& v) {
  switch (arg.kind) {
    case ArgKind::text:
    case ArgKind::optional_text: return string_value(v);
    case ArgKind::boolean:
    case ArgKind::optional_boolean: return bool_value(v);
    case ArgKind::integer: return i64_value(v);
    case ArgKind::object: return object_value(v);
    case ArgKind::record: {
      // The decoder's value stays wrapped in std::any, and Args::record must later ask for exactly
      // the type that was put in.
      auto r = arg.decode(v);
      if (!r) return std::unexpected(std::move(r).error());
      return Args::Item(std::move(*r));
    }
    // decode_args skips this kind before converting; the case keeps the switch complete.
    case ArgKind::app: break;
  }
  return Args::Item{};
}

bool optional_kind(ArgKind k) { return k == ArgKind::optional_text || k == ArgKind::optional_boolean; }

}  // namespace

// Walks the specs in order and stops at the first failure. For a command c with a text `name` and
// an optional text `note`, {"name":"x","note":null} gives "x" and an empty item, while
// {"note":"y"} is refused with "invalid args `name` for command `c`: command c missing required
// key name". Keys that no spec names are not looked at.
std::expected<Args, std::string> decode_args(const Command& command, std::string_view args_json, bool bytes_payload) {
  Args out;
  // The arguments are parsed only when the command has a JSON argument, so a
  // command without arguments runs whatever it was sent.
  std::optional<platform::Result<json::Value>> parsed;
  for (const ArgSpec& arg : command.args) {
    if (arg.kind == ArgKind::app) continue;
    if (bytes_payload)
      return std::unexpected(
          invalid_args(arg.key, command.name,
                       fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                   command.name, arg.key)));
    // Parsed once, at the first argument that needs it, and kept outside the loop so that the
    // pointers found in it stay valid.
    if (!parsed) parsed = json::parse(args_json);
    if (!*parsed) return std::unexpected(invalid_args(arg.key, command.name, (*parsed).error().message()));
    const json::Value* v = (**parsed).find(arg.key);
    // A null counts as absent only for the optional kinds; for the others it is a present value
    // and goes to convert.
    if (!v || (optional_kind(arg.kind) && v->is_null())) {
      if (optional_kind(arg.kind)) {
        out.add(arg.key, std::monostate{});
        continue;
      }
      if (!v)
        return std::unexpected(invalid_args(arg.key, command.name,
                                            fmt::format("command {} missing required key {}", command.name, arg.key)));
    }
    auto item = convert(arg, *v);
    if (!item) return std::unexpected(invalid_args(arg.key, command.name, item.error().message()));
    out.add(arg.key, std::move(*item));
  }
  return out;
}

Answer rejection(std::string text, const platform::Failure& failure) {
  // The failure text is built first because the next line moves text away.
  std::string described = failure_json(text, failure);
  return {false, std::move(text), std::move(described)};
}

namespace {

Answer to_answer(Reply reply) {
  if (reply) return {true, std::move(*reply), {}};
  return rejection(platform::error_string(reply.error()), failure_of(reply.error()));
}

Answer refused_arguments(std::string text) { return rejection(std::move(text), kinds::invalid_arguments()); }

// Runs inside the closure given to run_on_ui. Each path responds once and the body is finished by
// then, so a slow body holds up the thread it runs on.
void run_sync(const Command& command, const Call& call) {
  auto args = decode_args(command, call.args_json, call.bytes_payload);
  if (!args) {
    call.respond(refused_arguments(std::move(args).error()));
    return;
  }
  Invocation inv{command.name, call.app, std::move(*args)};
  call.respond(to_answer(command.sync_body(inv)));
}

// The parameters are taken by value so that the coroutine frame owns them: the task is detached
// and may outlive the caller's table and call. Keeping body in the frame also keeps its captures
// alive across the co_await.
platform::runtime::Task<void> run_task(TaskBody body, Command command, Call call) {
  auto args = decode_args(command, call.args_json, call.bytes_payload);
  if (!args) {
    call.respond(refused_arguments(std::move(args).error()));
    co_return;
  }
  Invocation inv{command.name, call.app, std::move(*args)};
  Reply reply = co_await body(std::move(inv));
  call.respond(to_answer(std::move(reply)));
}

}  // namespace

bool invoke_handler(const CommandTable& table, Call call) {
  const Command* command = table.find(call.name);
  if (!command) return false;
  if (command->mode == RunMode::sync) {
    // The handle is copied out first, since the closure below takes the whole call by move.
    AppHandlePtr app = call.app;
    app->run_on_ui([command = *command, call = std::move(call)] { run_sync(command, call); });
  } else {
    // The task keeps its own copy of the entry, so it never depends on the
    // table's lifetime.
    platform::runtime::spawn_detached(run_task(command->task_body, *command, std::move(call)));
  }
  return true;
}

void dispatch(const CommandTable& table, Call call) {
  // The responder and name are copied before the call is moved away. invoke_handler returns false
  // only without having answered, so the rejection here can't be a second answer.
  Responder respond = call.respond;
  std::string name = call.name;
  if (!invoke_handler(table, std::move(call))) respond(rejection(unknown_command_text(name), kinds::unknown_command()));
}

}  // namespace tarnavel::app
