// tarnavel-invoke: runs the real command dispatcher without a window.
//
// Input, one JSON object per line:   {"id": N, "cmd": "NAME", "args": {...}}
//   ("bytes": true sends the call as a bytes payload instead of JSON).
// Output, one JSON object per line:  {"id": N, "ok": VALUE} or {"id": N, "err": "TEXT",
//   "kind": "KIND", "values": {...}} (values only when it names any) for every
//   answer, and {"event": "NAME", "payload": VALUE} for every event,
//   in the order they happen. A line that is not such a request is answered
//   with "err" and the id it carried, if any. At the end of the input every
//   pending answer is awaited, then the tool exits 0.
//
// Options: --endpoints FILE  a JSON object of outside-service addresses.
//          --removal-pause-us N  a pause before each entry a deletion
//                                removes, standing in for a slow disk.
// As the launcher does, it first finishes the removals an earlier run left
// unfinished (in the background); before it exits it waits for every
// removal it runs, so a run ends with its deletions done.
#include "app/app_commands.hpp"
#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"
#include "app/instances.hpp"
#include "commands/command_list.hpp"
#include "common/endpoints_file.hpp"
#include "headless_app.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/writer.hpp"
#include "platform/process/open_files.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace json = platform::json;
using tarnavel::tools::HeadlessApp;
using tarnavel::tools::LineOutput;

class Pending {
 public:
  void add() {
    std::lock_guard lock(m_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(m_);
    if (--count_ == 0) cv_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  long count_ = 0;
};

std::string answer_line(const json::Value& id, const tarnavel::app::Answer& answer) {
  json::Object line{{"id", id}};
  if (answer.ok) {
    auto value = json::parse(answer.value);
    line.push_back("ok", value ? std::move(*value) : json::Value(answer.value));
  } else {
    line.push_back("err", json::Value(answer.value));
    // The failure's kind and values beside its text.
    if (auto failure = json::parse(answer.failure); failure && failure->is_object()) {
      if (const json::Value* kind = failure->find("kind")) line.push_back("kind", *kind);
      if (const json::Value* values = failure->find("values");
          values && values->if_object() && !values->if_object()->empty())
        line.push_back("values", *values);
    }
  }
  return json::write(json::Value(std::move(line)));
}

int usage() {
  std::fputs("usage: tarnavel-invoke [--endpoints FILE] [--removal-pause-us N] < calls.jsonl\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // As the launcher does at start.
  platform::process::raise_open_file_limit();
  tarnavel::app::Endpoints endpoints = tarnavel::app::production_endpoints();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--endpoints" && i + 1 < argc) {
      auto loaded = tarnavel::tools::load_endpoints("tarnavel-invoke", argv[++i]);
      if (!loaded) return 2;
      endpoints = std::move(*loaded);
    } else if (arg == "--removal-pause-us" && i + 1 < argc) {
      const std::chrono::microseconds pause(std::strtoll(argv[++i], nullptr, 10));
      tarnavel::app::set_removal_pace([pause] { std::this_thread::sleep_for(pause); });
    } else {
      return usage();
    }
  }
  LineOutput out(stdout);
  auto app = std::make_shared<HeadlessApp>(out);
  tarnavel::app::finish_deletions_in_background(tarnavel::app::deletion_failures_to(app));
  const tarnavel::app::CommandTable table = tarnavel::commands::build_command_table(endpoints);
  Pending pending;

  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    json::Value id;
    auto request = json::parse(text);
    const json::Value* cmd = request ? request->find("cmd") : nullptr;
    if (request && request->find("id")) id = *request->find("id");
    if (!request || !request->is_object() || !cmd || !cmd->is_string()) {
      std::string why = request ? "request needs a string \"cmd\"" : platform::error_string(request.error());
      out.line(answer_line(id, {false, "bad request: " + why, {}}));
      continue;
    }
    tarnavel::app::Call call;
    call.name = *cmd->if_string();
    const json::Value* args = request->find("args");
    call.args_json = args ? json::write(*args) : "{}";
    const json::Value* bytes = request->find("bytes");
    call.bytes_payload = bytes && bytes->if_bool() && *bytes->if_bool();
    call.app = app;
    pending.add();
    call.respond = [&out, &pending, id](tarnavel::app::Answer answer) {
      out.line(answer_line(id, answer));
      pending.done();
    };
    tarnavel::app::dispatch(table, std::move(call));
  }
  pending.wait_all();
  tarnavel::app::wait_for_deletions();
  std::fflush(stdout);
  std::_Exit(0);
}
