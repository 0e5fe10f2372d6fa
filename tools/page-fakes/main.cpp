// page-fakes: loopback fakes behind the page's browser tests: scripted HTTP
// servers (directories, file hosts; plain or TLS on the test CA) and game
// servers answering the status exchange.
//
//   page-fakes NAME=KIND ...      KIND: http, https or game
//
// Prints one JSON line {"ports": {NAME: PORT, ...}, "caPem": PEM}, then one
// JSON line per request a fake received: {"fake", "method", "path", "body"}
// for the HTTP fakes, {"fake", "connection": N} for the game servers. Reads
// JSON lines on stdin until it closes:
//   {"fake": N, "method": M, "path": P, "status": S, "body": TEXT | "json": VALUE,
//    "delayMs": D}                       answer M P (an unrouted path is a 404)
//   {"fake": N, "game": {"status": VALUE | null, "statusDelayMs": D,
//    "pongDelayMs": D}}                  the game server's status JSON; null: silent
//   {"fake": N, "stop": true}            close the fake's port
//   {"fake": N, "start": true}           listen again on the same port, same answers
//   {"sync": X}                          printed back once the lines before it apply
// Bad lines are reported on stderr and skipped.
#include "common/line_output.hpp"
#include "fakes/fake_game_server.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_ca.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace json = platform::json;

int usage() {
  std::fputs("usage: page-fakes NAME=http|https|game ...\n", stderr);
  return 2;
}

struct Route {
  std::string method;
  std::string path;
  fakes::Reply reply;
};

// One named fake. The HTTP kind keeps its answers so a restart serves them
// again on the same port.
struct Fake {
  std::string kind;
  std::uint16_t port = 0;
  std::unique_ptr<fakes::FakeServer> http;
  std::unique_ptr<fakes::FakeGameServer> game;
  std::vector<Route> routes;
  std::size_t logged = 0;

  void start() {
    fakes::ServerOptions options;
    options.tls = kind == "https";
    options.port = port;
    http = std::make_unique<fakes::FakeServer>(std::move(options));
    port = http->port();
    logged = 0;
    for (const Route& r : routes) http->route(r.method, r.path, r.reply);
  }
};

std::int64_t integer_or(const json::Value& line, std::string_view key, std::int64_t fallback) {
  const json::Value* v = line.find(key);
  return v && v->as_i64() ? *v->as_i64() : fallback;
}

fakes::GameScript game_script(const json::Value& wanted) {
  fakes::GameScript script;
  const json::Value* status = wanted.find("status");
  if (status && !status->is_null()) script.status = fakes::status_frame(json::write(*status));
  script.status_delay = std::chrono::milliseconds(integer_or(wanted, "statusDelayMs", 0));
  script.pong_delay = std::chrono::milliseconds(integer_or(wanted, "pongDelayMs", 0));
  return script;
}

fakes::Reply http_reply(const json::Value& line) {
  fakes::Reply reply;
  reply.status = static_cast<int>(integer_or(line, "status", 200));
  reply.delay = std::chrono::milliseconds(integer_or(line, "delayMs", 0));
  if (const json::Value* j = line.find("json")) {
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = json::write(*j);
  } else if (const json::Value* b = line.find("body"); b && b->is_string()) {
    reply.body = *b->if_string();
  }
  return reply;
}

class Fakes {
 public:
  explicit Fakes(tarnavel::tools::LineOutput& out) : out_(out) {}

  bool add(const std::string& name, const std::string& kind) {
    if (kind != "http" && kind != "https" && kind != "game") return false;
    auto fake = std::make_unique<Fake>();
    fake->kind = kind;
    if (kind == "game") {
      fakes::GameScript silent;
      fake->game = std::make_unique<fakes::FakeGameServer>(silent);
      fake->port = fake->game->port();
    } else {
      fake->start();
    }
    fakes_[name] = std::move(fake);
    return true;
  }

  std::string ready_line() {
    json::Object ports;
    for (auto& [name, fake] : fakes_) ports.push_back(name, json::Value(static_cast<std::int64_t>(fake->port)));
    return json::write(json::Value(json::Object{{"ports", json::Value(std::move(ports))},
                                                {"caPem", json::Value(fakes::TestCa::shared().cert_pem())}}));
  }

  // Applies one stdin line; false with a reason when it is not understood.
  bool apply(const json::Value& line, std::string& why) {
    const json::Value* name = line.find("fake");
    if (!name || !name->is_string() || !fakes_.contains(*name->if_string())) {
      why = "no such fake";
      return false;
    }
    std::lock_guard lock(m_);
    Fake& fake = *fakes_[*name->if_string()];
    if (const json::Value* wanted = line.find("game")) {
      if (!fake.game || !wanted->is_object()) return (why = "not a game server", false);
      fake.game->script(game_script(*wanted));
      return true;
    }
    if (fake.kind == "game") return (why = "a game server takes only \"game\"", false);
    if (line.find("stop")) {
      flush(*name->if_string(), fake);
      fake.http.reset();
      return true;
    }
    if (line.find("start")) {
      if (!fake.http) fake.start();
      return true;
    }
    const json::Value* method = line.find("method");
    const json::Value* path = line.find("path");
    if (!method || !method->is_string() || !path || !path->is_string()) return (why = "method and path needed", false);
    Route route{*method->if_string(), *path->if_string(), http_reply(line)};
    if (fake.http) fake.http->route(route.method, route.path, route.reply);
    std::erase_if(fake.routes, [&](const Route& r) { return r.method == route.method && r.path == route.path; });
    fake.routes.push_back(std::move(route));
    return true;
  }

  // Prints the requests seen since the last call.
  void flush_all() {
    std::lock_guard lock(m_);
    for (auto& [name, fake] : fakes_) flush(name, *fake);
  }

 private:
  void flush(const std::string& name, Fake& fake) {
    if (fake.game) {
      std::size_t n = fake.game->connections().size();
      for (; fake.logged < n; ++fake.logged)
        out_.line(json::write(json::Value(json::Object{
            {"fake", json::Value(name)}, {"connection", json::Value(static_cast<std::int64_t>(fake.logged + 1))}})));
      return;
    }
    if (!fake.http) return;
    auto seen = fake.http->requests();
    for (; fake.logged < seen.size(); ++fake.logged) {
      const fakes::Seen& s = seen[fake.logged];
      out_.line(json::write(json::Value(json::Object{{"fake", json::Value(name)},
                                                     {"method", json::Value(s.method)},
                                                     {"path", json::Value(s.target)},
                                                     {"body", json::Value(s.body)}})));
    }
  }

  tarnavel::tools::LineOutput& out_;
  std::mutex m_;
  std::map<std::string, std::unique_ptr<Fake>> fakes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  tarnavel::tools::LineOutput out(stdout);
  Fakes all(out);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || !all.add(arg.substr(0, eq), arg.substr(eq + 1))) return usage();
  }
  out.line(all.ready_line());

  std::atomic<bool> done{false};
  std::thread logger([&] {
    while (!done) {
      all.flush_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto line = json::parse(text);
    std::string why = "not a JSON object";
    if (line && line->is_object() && line->find("sync")) {
      out.line(json::write(json::Value(json::Object{{"synced", *line->find("sync")}})));
      continue;
    }
    if (!line || !line->is_object() || !all.apply(*line, why))
      std::fprintf(stderr, "page-fakes: %s: %s\n", why.c_str(), text.c_str());
  }
  done = true;
  logger.join();
  all.flush_all();
  return 0;
}
