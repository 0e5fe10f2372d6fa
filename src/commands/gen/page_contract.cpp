// Build step: writes what the page and the back end must agree on, as JSON,
// for the page's build and its tests to read.
//
//   page_contract <output file>
//
// {"commands": [names of the command table], "events": [names],
//  "commandArgs": {command: [{"key": k, "type": t, "optional": bool,
//                             "shape": a record's shape}, ...]},
//  "commandResults": {command: the shape of its answer},
//  "eventPayloads": {event: the shape of its payload},
//  "settingsDefaults": {the default settings record},
//  "launchOptionFields": [{"name": key, "required": bool}, ...],
//  "failureKinds": {kind: {"values": [names], "retry": bool}},
//  "loaders": [the mod loader names a launch takes],
//  "endpoints": {the maker's addresses and the avatar service the page uses}}
//
// Shapes are as platform/json/codec.hpp describes them, made from the
// records the bodies and the emitters encode.
//
// The file is left untouched when its content is already the same, so the
// page is built again only when the contract changed.
#include "app/args/game_launch_options.hpp"
#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"
#include "app/failure_kinds.hpp"
#include "app/settings.hpp"
#include "app/settings_file.hpp"
#include "commands/command_list.hpp"
#include "corvane/launcher/game_data.hpp"
#include "platform/error/error.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/json/json.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace json = platform::json;
using tarnavel::app::args::GameLaunchOptions;

namespace {

json::Value command_names() {
  json::Array names;
  for (const auto& command : tarnavel::commands::command_table().commands()) names.emplace_back(command.name);
  return names;
}

// How an argument describes itself to the page: its value's JSON type
// ("string", "boolean", "integer", "object", or the record's type name for
// a record) and whether the call may leave it out (or send null).
std::string arg_type_name(const tarnavel::app::ArgSpec& arg) {
  using tarnavel::app::ArgKind;
  switch (arg.kind) {
    case ArgKind::text:
    case ArgKind::optional_text: return "string";
    case ArgKind::boolean:
    case ArgKind::optional_boolean: return "boolean";
    case ArgKind::integer: return "integer";
    case ArgKind::object: return "object";
    case ArgKind::record: return arg.record_name;
    case ArgKind::app: break;
  }
  return {};
}

bool arg_optional(const tarnavel::app::ArgSpec& arg) {
  using tarnavel::app::ArgKind;
  return arg.kind == ArgKind::optional_text || arg.kind == ArgKind::optional_boolean;
}

// Each command's arguments as the page sends them, from its argument specs,
// in their order; the application handle is none of them.
json::Value command_args() {
  json::Object all;
  for (const auto& command : tarnavel::commands::command_table().commands()) {
    json::Array args;
    for (const auto& arg : command.args) {
      if (arg.kind == tarnavel::app::ArgKind::app) continue;
      json::Object entry{{"key", json::Value(arg.key)},
                         {"type", json::Value(arg_type_name(arg))},
                         {"optional", json::Value(arg_optional(arg))}};
      // A record's fields, from the table its decoder walks.
      if (arg.shape) entry.push_back("shape", arg.shape());
      args.emplace_back(std::move(entry));
    }
    all.push_back(command.name, json::Value(std::move(args)));
  }
  return json::Value(std::move(all));
}

// The addresses the page shows or loads from itself, as the endpoint
// record's defaults give them.
json::Value page_endpoints() {
  const tarnavel::app::Endpoints e;
  return json::Value(json::Object{{"primaryDirectory", json::Value(e.maker.primary_directory)},
                                  {"mirrorDirectoryHost", json::Value(e.maker.mirror_directory_host)},
                                  {"fileHost", json::Value(e.maker.file_host)},
                                  {"avatars", json::Value(e.web.avatars)}});
}

json::Value event_names() {
  json::Array names;
  for (const auto& event : tarnavel::commands::events()) names.emplace_back(event.name);
  return names;
}

// Each command's answer, as its registration declares it; a command that
// declares none fails the build.
platform::Result<json::Value> command_results() {
  json::Object all;
  for (const auto& command : tarnavel::commands::command_table().commands()) {
    if (!command.result) return platform::fail("the command " + command.name + " declares no result shape");
    all.push_back(command.name, command.result());
  }
  return json::Value(std::move(all));
}

platform::Result<json::Value> event_payloads() {
  json::Object all;
  for (const auto& event : tarnavel::commands::events()) {
    if (!event.payload) return platform::fail("the event " + std::string(event.name) + " declares no payload shape");
    all.push_back(std::string(event.name), event.payload());
  }
  return json::Value(std::move(all));
}

// The page's defaults are the same on every machine: without per-user
// folders the game folder is the relative "./game", which the page shows
// until the real settings are loaded.
platform::Result<json::Value> settings_defaults() {
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  return json::parse(tarnavel::app::serialize_settings(tarnavel::app::default_settings()));
}

// Every key of the launch options record, in its order; a key is required
// when the record's decoder refuses an object without it.
platform::Result<json::Value> launch_option_fields() {
  auto full = TRY(json::parse(json::encode(GameLaunchOptions{})));
  const json::Object* members = full.if_object();
  if (!members) return platform::fail("the launch options record is not an object");
  json::Array fields;
  for (const auto& [key, value] : *members) {
    json::Object without = *members;
    without.erase(key);
    bool required = !json::decode<GameLaunchOptions>(json::write(json::Value(std::move(without)))).has_value();
    fields.emplace_back(json::Object{{"name", key}, {"required", required}});
  }
  return json::Value(std::move(fields));
}

// Every kind a failed command answers beside its text: the values its
// sentence may name and whether trying again can succeed.
json::Value failure_kinds() {
  json::Object all;
  for (const auto& kind : tarnavel::app::failure_kinds()) {
    json::Array values;
    for (std::string_view v : kind.values) values.emplace_back(std::string(v));
    all.push_back(std::string(kind.name), json::Value(json::Object{{"values", json::Value(std::move(values))},
                                                                   {"retry", json::Value(kind.retry)}}));
  }
  return json::Value(std::move(all));
}

// The mod loaders a launch takes, by the names its options give them.
json::Value loader_names() {
  using corvane::launcher::LoaderType;
  json::Array names;
  for (LoaderType type :
       {LoaderType::forge, LoaderType::neoforge, LoaderType::fabric, LoaderType::legacyfabric, LoaderType::quilt})
    names.emplace_back(std::string(corvane::launcher::loader_type_name(type)));
  return json::Value(std::move(names));
}

platform::Result<std::string> contract_text() {
  json::Object contract;
  contract.push_back("commands", command_names());
  contract.push_back("events", event_names());
  contract.push_back("commandArgs", command_args());
  contract.push_back("commandResults", TRY(command_results()));
  contract.push_back("eventPayloads", TRY(event_payloads()));
  contract.push_back("settingsDefaults", TRY(settings_defaults()));
  contract.push_back("launchOptionFields", TRY(launch_option_fields()));
  contract.push_back("endpoints", page_endpoints());
  contract.push_back("failureKinds", failure_kinds());
  contract.push_back("loaders", loader_names());
  return json::write_pretty(json::Value(std::move(contract))) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_contract <output file>\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  auto text = contract_text();
  if (!text) {
    std::fprintf(stderr, "page_contract: %s\n", platform::error_string(text.error()).c_str());
    return 1;
  }
  auto old = platform::fs::read_whole_file(out);
  if (old && *old == *text) return 0;
  if (auto written = platform::fs::write_file_atomic(out, *text); !written) {
    std::fprintf(stderr, "page_contract: %s: %s\n", out.c_str(), platform::error_string(written.error()).c_str());
    return 1;
  }
  return 0;
}
